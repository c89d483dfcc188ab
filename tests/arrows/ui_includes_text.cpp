// Built twice by the arrows test: once as a part of the windows (the ui room), which have no
// arrow to the text room, so that it must not compile; once with the text room linked as well,
// so that it does: the failure is the missing arrow's, nothing else.
#include "text/encoding.h"
#include "ui/causes.h"

bool UiIncludesText(QByteArrayView bytes) { return yomibako::text::IsAsciiText(bytes); }
