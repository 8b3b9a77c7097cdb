// A library of the system opened when first needed: the one this build was made with opens and
// answers its functions; a library or a function that is not there is refused with the sentence
// the caller gave, never with a null function.

#include "build_config.h"
#include "platform/digest.h"
#include "platform/errors.h"
#include "platform/system_library.h"
#include "platform/zip_library.h"

#include <gtest/gtest.h>

using namespace velorin;

namespace {

const QString kUnavailable = QStringLiteral("无法载入测试组件，请重新安装 Velorin。");

template <typename Open> void expectRefused(Open open)
{
    try {
        open();
        ADD_FAILURE() << "not refused";
    } catch (const StateError& e) {
        EXPECT_EQ(e.text(), kUnavailable);
    }
}

TEST(SystemLibraryTest, OpensWhatTheBuildLinkedAgainstAndRefusesWhatIsMissing)
{
    const SystemLibrary zip(VELORIN_LIBZIP_SONAME, kUnavailable);
    EXPECT_NE(zip.function<decltype(&::zip_get_num_entries)>("zip_get_num_entries"), nullptr);
    expectRefused([&] { (void)zip.function<void (*)()>("zip_no_such_function"); });
    expectRefused([] { SystemLibrary missing("libvelorin-no-such-library.so.0", kUnavailable); });
}

TEST(SystemLibraryTest, DigestsAndArchivesReachTheirLibraries)
{
    EXPECT_EQ(sha256Hex(QByteArrayView("abc")),
              QStringLiteral("ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad"));
    const ZipLibrary& zip = zipLibrary();
    EXPECT_EQ(&zip, &zipLibrary());
    zip_error_t error;
    zip.error_init(&error);
    EXPECT_EQ(zip.error_code_zip(&error), ZIP_ER_OK);
    zip.error_fini(&error);
}

} // namespace
