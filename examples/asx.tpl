<ASX version = "3.0">
<TITLE>こころ</TITLE>
{$ENTRY$}</ASX>
