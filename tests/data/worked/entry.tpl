<ENTRY><TITLE>‚±‚±‚ë {$DATE$}</TITLE>
<REF HREF = "mms://media.example.com/kokoro/{$DATE$}.wma" /></ENTRY>
