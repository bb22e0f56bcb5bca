/*
 * Maps parts of a real file through MappedFile and compares the views with the bytes written
 * beforehand. A writable view is changed, flushed and moved, then the file is read back; one
 * read-only object is then mapped again and again to check sizes, replacement and errors.
 */
#include "platform/MappedFile.h"

#include "platform/File.h"
#include "platform/SystemMemory.h"
#include "tests/support/TempHome.h"

#include <cstring>
#include <gtest/gtest.h>

using platform::MappedFile;

TEST(MappedFile, MapsRegionsForReadingAndWriting)
{
    korvel::test::TempHome home;
    const auto path = home.Temp() / "map.bin";
    const std::size_t page = platform::PageSize();
    std::string content(3 * page, '\0');
    // 251 does not divide the page size, so equal places in neighbouring pages differ and a view
    // on the wrong page is noticed: with 4096-byte pages, byte 0 is 0 and byte 4096 is 80.
    for (std::size_t i = 0; i < content.size(); ++i)
        content[i] = static_cast<char>(i % 251);
    korvel::test::WriteFileBytes(path, content);

    {
        platform::File file;
        ASSERT_TRUE(file.Open(path, platform::FileAccess::ReadWrite, platform::FileCreation::OpenExisting));
        MappedFile map;
        // An offset inside a page: the view still starts exactly there.
        ASSERT_TRUE(map.Map(file, MappedFile::Access::ReadWrite, page + 10, 100));
        EXPECT_EQ(map.Size(), 100u);
        EXPECT_EQ(std::memcmp(map.Data(), content.data() + page + 10, 100), 0);
        std::memcpy(map.Data(), "written", 7);
        EXPECT_TRUE(map.Flush());
        MappedFile moved(std::move(map));
        EXPECT_FALSE(map.IsMapped());
        EXPECT_TRUE(moved.IsMapped());
    }
    content.replace(page + 10, 7, "written");
    EXPECT_EQ(korvel::test::ReadFileBytes(path), content);

    MappedFile whole;
    ASSERT_TRUE(whole.Map(path, MappedFile::Access::ReadOnly));
    EXPECT_EQ(whole.Size(), content.size());
    EXPECT_EQ(std::memcmp(whole.Data(), content.data(), content.size()), 0);
    // Mapping again replaces the current view. With 4096-byte pages, 12288 - 8193 leaves 4095
    // bytes.
    ASSERT_TRUE(whole.Map(path, MappedFile::Access::ReadOnly, 2 * page + 1)); // to the end
    EXPECT_EQ(whole.Size(), page - 1);

    EXPECT_FALSE(whole.Map(path, MappedFile::Access::ReadOnly, content.size())); // nothing left
    EXPECT_EQ(whole.LastError(), EINVAL);
    // The failed Map also gave up the view held before, so the object is empty and not still on
    // the old region.
    EXPECT_FALSE(whole.IsMapped());
    EXPECT_FALSE(whole.Map(home.Temp() / "missing", MappedFile::Access::ReadOnly));
    EXPECT_EQ(whole.LastError(), ENOENT);
}
