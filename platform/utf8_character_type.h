#pragma once
// The process's character type (LC_CTYPE). The server's own conversions
// (GBK to UTF-16 and back, gbk.h) never depend on it, but the libraries it
// hands text to do: the ODBC driver manager and the drivers convert between
// the wide text the server gives them and the process's multibyte character
// set, and FreeTDS takes its client character set from it. In the POSIX
// locale (a container's root shell, a service on a machine with no locale
// configured) that set is ASCII, and every Chinese text a driver converts
// becomes question marks.
#include <string>

namespace platform {

struct CharacterTypeChange {
    bool changed = false;
    std::string fromCodeset; // "ANSI_X3.4-1968", say
    std::string toLocale;    // the LC_CTYPE now in force; empty when none could be set
};

// When the character set of LC_CTYPE is not UTF-8, sets LC_CTYPE alone (the
// messages, numbers, dates and collation stay as the environment gave them)
// to a UTF-8 locale: the environment's own language in UTF-8 where that
// locale is installed, else C.UTF-8, which glibc always has. Each change is
// told on stderr. Call it before a second thread may use the locale: it
// changes the locale of the whole process.
CharacterTypeChange UseUtf8CharacterType();

} // namespace platform
