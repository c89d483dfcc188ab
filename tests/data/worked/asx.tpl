<ASX version = "3.0">
<TITLE>В▒В▒ВыБEШNУ╟В╠Х\</TITLE>
{$ENTRY$}</ASX>
