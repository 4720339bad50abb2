/*
 * Switches the process's LC_CTYPE to a UTF-8 locale when the current character set is not UTF-8,
 * and reports on stderr what it did. IsUtf8 judges a codeset name, and SameLanguageInUtf8 turns
 * the current locale's name into the first candidate. The other candidates are tried after it, in
 * a fixed order. When none of them works, the original LC_CTYPE is put back.
 */
#include "platform/utf8_character_type.h"

#include "platform/error_line.h"

#include <clocale>
#include <langinfo.h>
#include <strings.h>

namespace platform {
namespace {

bool IsUtf8(const char *codeset)
{
    // Only these two spellings count, compared without regard to case; a null codeset counts as
    // not UTF-8.
    return codeset && (strcasecmp(codeset, "UTF-8") == 0 || strcasecmp(codeset, "utf8") == 0);
}

// "de_DE.ISO-8859-1@euro" gives "de_DE.UTF-8"; "C" and "POSIX" give
// nothing, C.UTF-8 is tried for them anyway.
std::string SameLanguageInUtf8(const char *locale)
{
    std::string name = locale ? locale : "";
    // find_first_of gives npos when neither '.' nor '@' occurs, so the whole name is kept:
    // "de_DE@euro" gives "de_DE", and "en_GB" gives "en_GB".
    name = name.substr(0, name.find_first_of(".@"));
    if (name.empty() || name == "C" || name == "POSIX")
        return {};
    return name + ".UTF-8";
}

} // namespace

CharacterTypeChange UseUtf8CharacterType()
{
    CharacterTypeChange change;
    const char *codeset = nl_langinfo(CODESET);
    if (IsUtf8(codeset))
        return change;
    change.fromCodeset = codeset ? codeset : "";
    // Read before any candidate is set, so `current` still holds the environment's locale, which
    // is restored if every candidate fails.
    const std::string current = std::setlocale(LC_CTYPE, nullptr) ? std::setlocale(LC_CTYPE, nullptr) : "";
    // The environment's language comes first, then C.UTF-8 under both spellings, then en_US.UTF-8;
    // an empty first candidate (from C or POSIX) is skipped below.
    for (const std::string &candidate : {SameLanguageInUtf8(current.c_str()), std::string("C.UTF-8"),
                                         std::string("C.utf8"), std::string("en_US.UTF-8")}) {
        if (candidate.empty())
            continue;
        // A candidate counts only when setlocale accepts it and the codeset then reported is
        // UTF-8; a locale that was set but is not UTF-8 stays in force until the next try or the
        // restore.
        if (std::setlocale(LC_CTYPE, candidate.c_str()) && IsUtf8(nl_langinfo(CODESET))) {
            change.changed = true;
            change.toLocale = candidate;
            break;
        }
    }
    if (change.changed) {
        WriteErrorLine("kelvor-server: locale",
                       "the character set of the locale \"" + current + "\" is " + change.fromCodeset +
                           ", not UTF-8; the character type is " + change.toLocale +
                           " from here on, so that the database driver keeps the Chinese texts");
    } else {
        // Back to what the environment gave, which is at least consistent.
        std::setlocale(LC_CTYPE, current.c_str());
        WriteErrorLine("kelvor-server: locale",
                       "the character set of the locale \"" + current + "\" is " + change.fromCodeset +
                           ", not UTF-8, and no UTF-8 locale is installed (not even C.UTF-8): "
                           "Chinese texts that pass through the database driver may become question marks");
    }
    return change;
}

} // namespace platform
