#pragma once

// The program's texts for people: the designed Chinese, or their English translation
// for a user whose language settings ask for English. Every text a person reads (log
// lines, refusals, boxes, captions, qrv's lines) is written as `Tr("中文")`; a text
// kept in a table or a constant is marked where it is written with `TrNoop("中文")` and
// translated with Tr where it is shown. xgettext collects both marks into the message
// catalogue (po/en.po). Without English nothing is looked up: Tr returns its argument,
// byte for byte.
//
// A text with values in it is one whole sentence with numbered places, `{1}`, `{2}`,
// filled in by Fill, so that a translation may put them in its own order:
//   Fill(Tr("第{1}个文件无法试听：{2}"), row, reason)
// Data that only looks like a text (type labels such as "未知" that name extracted
// files, settings keys, --json fields) is never marked.

#include <cstddef>
#include <string>
#include <string_view>
#include <type_traits>

namespace qrv {

// The translation of `id` in the chosen language; `id` itself when Chinese is chosen
// or the catalogue has none. The pointer stays valid as long as the program runs.
const char* Tr(const char* id);

// Marks a text for the catalogue without translating it (for tables and constants).
constexpr const char* TrNoop(const char* id) {
    return id;
}

namespace platform {

// Chooses the language from the environment, as users expect: the first of LANGUAGE,
// LC_ALL, LC_MESSAGES and LANG that is set and not empty decides; English for a value
// that starts with "en", the designed Chinese for any other (C and POSIX too). Reads
// only the environment, so English works where no English locale is generated. Tr
// chooses on its first call; a program calls this early (before any thread starts) and
// a test may call it again after changing the environment.
void ChooseLanguage();

// Whether the chosen language is English.
bool EnglishChosen();

// The English catalogue's folder (the one holding en/LC_MESSAGES/), looked for beside
// an installed program (../share/locale, or ../../share/locale from libexec/) and then
// in the build tree; empty when there is none.
std::string CatalogueFolder();

// `pattern` with each {N} replaced by values[N - 1]; a place without a value stays.
std::string FillPattern(std::string_view pattern, const std::string* values, std::size_t count);

template <typename T>
std::string FillText(const T& value) {
    if constexpr (std::is_arithmetic_v<T>) {
        return std::to_string(value);
    } else {
        return std::string(value);
    }
}

}  // namespace platform

// `pattern` (a translated text) with its places {1}, {2}, … filled with `values`,
// numbers written as plain decimal.
template <typename... Values>
std::string Fill(std::string_view pattern, const Values&... values) {
    const std::string texts[] = {platform::FillText(values)..., std::string()};
    return platform::FillPattern(pattern, texts, sizeof...(Values));
}

}  // namespace qrv
