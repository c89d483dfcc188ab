<ASX version = "3.0">
<TITLE>‚±‚±‚ë</TITLE>
{$ENTRY$}</ASX>
