<ENTRY>
<TITLE>こころ {$DATE$}</TITLE>
<REF HREF = "https://media.example.com/kokoro/{$DATE$}.mp3" />
</ENTRY>
