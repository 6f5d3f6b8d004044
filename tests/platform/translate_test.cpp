#include <gtest/gtest.h>

#include <array>
#include <cstdlib>
#include <optional>
#include <string>

#include "platform/translate.h"

namespace qrv::platform {
namespace {

constexpr std::array<const char*, 4> kVariables = {"LANGUAGE", "LC_ALL", "LC_MESSAGES", "LANG"};

// Sets the four variables (nullptr: unset) for one test and puts the test's own back.
class LanguageEnvironment {
  public:
    explicit LanguageEnvironment(const std::array<const char*, 4>& values) {
        for (std::size_t i = 0; i < kVariables.size(); ++i) {
            const char* old = std::getenv(kVariables[i]);
            saved_[i] = old ? std::optional<std::string>(old) : std::nullopt;
            Set(kVariables[i], values[i]);
        }
        ChooseLanguage();
    }
    ~LanguageEnvironment() {
        for (std::size_t i = 0; i < kVariables.size(); ++i) {
            Set(kVariables[i], saved_[i] ? saved_[i]->c_str() : nullptr);
        }
        ChooseLanguage();
    }
    LanguageEnvironment(const LanguageEnvironment&) = delete;
    LanguageEnvironment& operator=(const LanguageEnvironment&) = delete;

  private:
    static void Set(const char* name, const char* value) {
        if (value) {
            setenv(name, value, 1);
        } else {
            unsetenv(name);
        }
    }
    std::array<std::optional<std::string>, 4> saved_;
};

// The first of LANGUAGE, LC_ALL, LC_MESSAGES and LANG that is set and not empty
// decides; only a value starting with "en" asks for English.
TEST(Language, FirstSetVariableDecides) {
    const struct {
        std::array<const char*, 4> values;  // LANGUAGE, LC_ALL, LC_MESSAGES, LANG
        bool english;
    } cases[] = {
        {{nullptr, nullptr, nullptr, "en_US.UTF-8"}, true},  // not generated here
        {{"en", nullptr, nullptr, "C.UTF-8"}, true},
        {{"en_GB:de", nullptr, nullptr, "zh_CN.UTF-8"}, true},
        {{"", "", "", "en_US.UTF-8"}, true},  // empty counts as not set
        {{nullptr, nullptr, "en_AU.UTF-8", "zh_CN.UTF-8"}, true},
        {{"fr:en", nullptr, nullptr, "en_US.UTF-8"}, false},
        {{nullptr, "C", nullptr, "en_US.UTF-8"}, false},
        {{nullptr, "POSIX", "en_US.UTF-8", nullptr}, false},
        {{nullptr, nullptr, nullptr, "C.UTF-8"}, false},
        {{nullptr, nullptr, nullptr, "zh_CN.UTF-8"}, false},
        {{nullptr, nullptr, nullptr, "de_DE.UTF-8"}, false},
        {{nullptr, nullptr, nullptr, nullptr}, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.values[0] ? c.values[0] : "-") + " " +
                     (c.values[1] ? c.values[1] : "-") + " " + (c.values[2] ? c.values[2] : "-") +
                     " " + (c.values[3] ? c.values[3] : "-"));
        const LanguageEnvironment environment(c.values);
        EXPECT_EQ(EnglishChosen(), c.english);
        EXPECT_STREQ(Tr("提示"), c.english ? "Notice" : "提示");
    }
}

// Chinese is the designed text itself, untouched: the very same bytes.
TEST(Language, ChineseReturnsTheTextItself) {
    const LanguageEnvironment environment({nullptr, nullptr, nullptr, "zh_CN.UTF-8"});
    const char* id = "第{1}个文件无法试听：{2}";
    EXPECT_EQ(Tr(id), id);
    EXPECT_EQ(Fill(Tr(id), 3, "不是声音文件"), "第3个文件无法试听：不是声音文件");
}

// English from the catalogue of the build tree, whether or not the system has an English
// locale; a text the catalogue lacks stays as it is.
TEST(Language, EnglishComesFromTheCatalogue) {
    const LanguageEnvironment environment({nullptr, nullptr, nullptr, "en_US.UTF-8"});
    EXPECT_FALSE(CatalogueFolder().empty());
    EXPECT_EQ(Fill(Tr("第{1}个文件无法试听：{2}"), 3, Tr("不是声音文件")),
              "Entry 3 cannot be previewed: not a sound file");
    EXPECT_STREQ(Tr("这不是程序的文字"), "这不是程序的文字");
}

TEST(Fill, PutsValuesInTheirNumberedPlaces) {
    const struct {
        std::string pattern;
        std::string expected;
    } cases[] = {
        {"{1} of {2}", "7 of -12"}, {"{2} before {1}", "-12 before 7"},
        {"{1}{1}", "77"},           {"{3} stays", "{3} stays"},  // no third value
        {"{x} {0} {", "{x} {0} {"}, {"", ""},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(Fill(c.pattern, 7, std::int64_t{-12}), c.expected) << c.pattern;
    }
    EXPECT_EQ(Fill("路径：{1}", std::string("/tmp/a b")), "路径：/tmp/a b");
}

}  // namespace
}  // namespace qrv::platform
