#include "platform/translate.h"

#include <libintl.h>
#include <locale.h>

#include <atomic>
#include <cstdlib>
#include <mutex>

#include "platform/file_helpers.h"

namespace qrv {

namespace {

constexpr const char* kDomain = "qrv-editor";
constexpr const char* kCatalogueFile = "/en/LC_MESSAGES/qrv-editor.mo";

std::once_flag firstChoice;
std::atomic<bool> english{false};
// The messages locale Tr looks translations up in, whatever the program's own locale:
// glibc's gettext returns the untranslated text in the "C" locale, and Qt sets the
// program's locale from the environment, which may name one that is not generated.
locale_t lookupLocale = static_cast<locale_t>(nullptr);

bool StartsWithEnglish(const char* value) {
    return value[0] == 'e' && value[1] == 'n';
}

bool EnglishAsked() {
    for (const char* name : {"LANGUAGE", "LC_ALL", "LC_MESSAGES", "LANG"}) {
        const char* value = std::getenv(name);
        if (value != nullptr && value[0] != '\0') {
            return StartsWithEnglish(value);
        }
    }
    return false;
}

locale_t MessagesLocale() {
    // The builtin C.UTF-8 first: it is there without any generated locale.
    for (const char* name : {"C.UTF-8", "C.utf8", "en_US.UTF-8"}) {
        const locale_t made = newlocale(LC_MESSAGES_MASK, name, static_cast<locale_t>(nullptr));
        if (made != static_cast<locale_t>(nullptr)) {
            return made;
        }
    }
    return static_cast<locale_t>(nullptr);
}

}  // namespace

const char* Tr(const char* id) {
    std::call_once(firstChoice, platform::ChooseLanguage);
    if (!english.load(std::memory_order_acquire) || id == nullptr || id[0] == '\0') {
        return id;
    }
    const locale_t previous = uselocale(lookupLocale);
    const char* text = dgettext(kDomain, id);
    uselocale(previous);
    return text;
}

namespace platform {

void ChooseLanguage() {
    static std::mutex choosing;
    const std::lock_guard<std::mutex> lock(choosing);
    const bool chosen = EnglishAsked();
    if (chosen) {
        const std::string folder = CatalogueFolder();
        if (lookupLocale == static_cast<locale_t>(nullptr)) {
            lookupLocale = MessagesLocale();
        }
        if (folder.empty() || lookupLocale == static_cast<locale_t>(nullptr)) {
            english.store(false, std::memory_order_release);
            return;
        }
        bindtextdomain(kDomain, folder.c_str());
        bind_textdomain_codeset(kDomain, "UTF-8");
        // gettext reads the catalogue's language from LANGUAGE (in any locale but "C"):
        // "en" picks en/LC_MESSAGES whatever else the variable listed. The programs this
        // one starts (qrv-play, qrv-info) inherit it and choose English as well.
        setenv("LANGUAGE", "en", 1);
    }
    english.store(chosen, std::memory_order_release);
}

bool EnglishChosen() {
    std::call_once(firstChoice, ChooseLanguage);
    return english.load(std::memory_order_acquire);
}

std::string CatalogueFolder() {
    const std::string programFolder = ExtractFileDir(ProgramPath());
    std::string candidates[] = {programFolder + "/../share/locale",
                                programFolder + "/../../share/locale", QRV_BUILD_LOCALE_DIR};
    for (const std::string& folder : candidates) {
        if (FileExists(folder + kCatalogueFile)) {
            return folder;
        }
    }
    return std::string();
}

std::string FillPattern(std::string_view pattern, const std::string* values, std::size_t count) {
    std::string text;
    text.reserve(pattern.size());
    for (std::size_t i = 0; i < pattern.size(); ++i) {
        if (pattern[i] == '{' && i + 2 < pattern.size() && pattern[i + 1] >= '1' &&
            pattern[i + 1] <= '9' && pattern[i + 2] == '}') {
            const auto index = static_cast<std::size_t>(pattern[i + 1] - '1');
            if (index < count) {
                text += values[index];
                i += 2;
                continue;
            }
        }
        text += pattern[i];
    }
    return text;
}

}  // namespace platform

}  // namespace qrv
