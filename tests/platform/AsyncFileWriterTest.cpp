/*
 * Checks that queued file requests are carried out in order, that each completion receives its own
 * result, and that waiting requests can be cancelled. Ids count up from 1, and completions run on
 * the writer's worker, so results are gathered under a lock or handed over through a promise. The
 * recorded results are read only after WaitAll, when nothing is left to add to them.
 */
#include "platform/AsyncFileWriter.h"

#include "platform/AlignedBuffer.h"
#include "platform/File.h"
#include "tests/support/TempHome.h"

#include <future>
#include <gtest/gtest.h>
#include <mutex>
#include <vector>

using platform::AsyncFileWriter;
using platform::File;

namespace {

// Collects results in the order of completion. The callbacks hold a pointer to this object, so it
// has to outlive the writer; the tests declare it first for that reason.
struct Recorder
{
    std::mutex mutex;
    std::vector<AsyncFileWriter::Result> results;
    AsyncFileWriter::Completion Callback()
    {
        return [this](const AsyncFileWriter::Result& r) {
            std::lock_guard lock(mutex);
            results.push_back(r);
        };
    }
};

} // namespace

TEST(AsyncFileWriter, CarriesOutRequestsInOrder)
{
    korvel::test::TempHome home;
    File file;
    ASSERT_TRUE(file.Open(home.Temp() / "async.bin", platform::FileAccess::ReadWrite,
                          platform::FileCreation::CreateAlways));
    Recorder recorder;
    std::vector<std::string> chunks;
    for (int i = 0; i < 64; ++i)
        chunks.push_back(std::string(1000, static_cast<char>('A' + i % 26)));
    std::string expected(8 * 1000, '\0');
    std::string readBack(1000, '\0');
    std::uint64_t readId = 0;
    {
        // The inner scope ends the writer before the file is read back and compared.
        AsyncFileWriter writer(file);
        std::uint64_t nextId = 1;
        for (int i = 0; i < 64; ++i) {
            // Eight slots written over and over: only the order of the queue gives the last one.
            const std::uint64_t offset = (i % 8) * 1000;
            EXPECT_EQ(writer.Write(chunks[i].data(), 1000, offset, recorder.Callback()), nextId++);
            expected.replace(offset, 1000, chunks[i]);
            if (i == 40) {
                // Writes 0 to 40 take ids 1 to 41, so the read gets 42. It must see chunk 40, all
                // 'O', and neither the 'G' of chunk 32 before it nor the 'W' of chunk 48 after it
                // in the same slot.
                readId = writer.Read(readBack.data(), 1000, 0, recorder.Callback());
                EXPECT_EQ(readId, nextId++);
            }
        }
        EXPECT_TRUE(writer.WaitAll(5000));
        EXPECT_EQ(writer.Pending(), 0u);
        EXPECT_EQ(writer.FirstError(), 0);
    }
    EXPECT_EQ(korvel::test::ReadFileBytes(file.Path()), expected);
    EXPECT_EQ(readBack, chunks[40]); // the write to slot 0 just before it (i == 40)
    ASSERT_EQ(recorder.results.size(), 65u);
    for (std::size_t i = 0; i < recorder.results.size(); ++i) {
        // Results lie in completion order, so ids rising without a gap prove that the queue order
        // was kept.
        EXPECT_EQ(recorder.results[i].id, i + 1);
        EXPECT_EQ(recorder.results[i].transferred, 1000u);
        EXPECT_EQ(recorder.results[i].error, 0);
    }
    EXPECT_EQ(recorder.results[readId - 1].offset, 0u);
}

TEST(AsyncFileWriter, ReportsErrorsPerRequest)
{
    korvel::test::TempHome home;
    File file;
    ASSERT_TRUE(file.Open(home.Temp() / "direct.bin", platform::FileAccess::ReadWrite,
                          platform::FileCreation::CreateAlways, File::NoBuffering));
    // Two units long, so that one unit starting at byte 1 still fits and the second write fails
    // for its alignment alone.
    platform::AlignedBuffer buffer(2 * file.Alignment(), file.Alignment());
    Recorder recorder;
    AsyncFileWriter writer(file);
    writer.Write(buffer.Data(), file.Alignment(), 0, recorder.Callback());
    writer.Write(buffer.Data() + 1, file.Alignment(), 0, recorder.Callback()); // misaligned buffer
    writer.Write(buffer.Data(), file.Alignment(), file.Alignment(), recorder.Callback());
    ASSERT_TRUE(writer.WaitAll(5000));
    ASSERT_EQ(recorder.results.size(), 3u);
    EXPECT_EQ(recorder.results[0].error, 0);
    EXPECT_EQ(recorder.results[1].error, EINVAL);
    EXPECT_EQ(recorder.results[1].transferred, 0u);
    EXPECT_EQ(recorder.results[2].error, 0);
    // The first error stays on record although the request after it succeeded.
    EXPECT_EQ(writer.FirstError(), EINVAL);
    // The failed write adds nothing: the other two cover one unit each, 8192 bytes in all if the
    // alignment is 4096.
    EXPECT_EQ(file.Size(), 2 * static_cast<std::int64_t>(file.Alignment()));

    File readOnly;
    ASSERT_TRUE(readOnly.Open(file.Path(), platform::FileAccess::Read, platform::FileCreation::OpenExisting));
    AsyncFileWriter refused(readOnly);
    std::promise<AsyncFileWriter::Result> result;
    refused.Write("x", 1, 0, [&](const AsyncFileWriter::Result& r) { result.set_value(r); });
    // get() blocks until the completion has delivered its result, so no WaitAll is needed.
    EXPECT_EQ(result.get_future().get().error, EBADF);
}

TEST(AsyncFileWriter, CancelsWhatHasNotStarted)
{
    korvel::test::TempHome home;
    File file;
    ASSERT_TRUE(file.Open(home.Temp() / "cancel.bin", platform::FileAccess::ReadWrite,
                          platform::FileCreation::CreateAlways));
    Recorder recorder;
    std::promise<void> release;
    std::shared_future<void> released = release.get_future().share();
    std::promise<void> started;
    AsyncFileWriter writer(file);
    // The first completion holds the worker until the queue behind it is cancelled.
    writer.Write("first", 5, 0, [&](const AsyncFileWriter::Result& r) {
        recorder.Callback()(r);
        started.set_value();
        released.wait();
    });
    // From here the first write is done and its completion occupies the worker, so none of the
    // requests queued next can start.
    started.get_future().wait();
    for (int i = 0; i < 10; ++i)
        writer.Write("later", 5, 5 + i * 5, recorder.Callback());
    EXPECT_FALSE(writer.WaitAll(30));
    // The ten waiting requests and the first, which counts as pending until its completion
    // returns.
    EXPECT_EQ(writer.Pending(), 11u);
    // Only requests that have not started are taken back, so the first is not counted, and a
    // second call finds none.
    EXPECT_EQ(writer.Cancel(), 10u);
    EXPECT_EQ(writer.Cancel(), 0u);
    release.set_value();
    ASSERT_TRUE(writer.WaitAll(5000));
    writer.Write("after", 5, 5, recorder.Callback()); // the writer goes on working
    ASSERT_TRUE(writer.WaitAll(5000));

    ASSERT_EQ(recorder.results.size(), 12u);
    EXPECT_EQ(recorder.results[0].error, 0);
    // Cancelled requests still get their completion, with ECANCELED and no bytes, so a caller
    // waiting on one is not left hanging.
    for (int i = 1; i <= 10; ++i) {
        EXPECT_EQ(recorder.results[i].error, ECANCELED);
        EXPECT_EQ(recorder.results[i].transferred, 0u);
    }
    EXPECT_EQ(recorder.results[11].error, 0);
    // A cancellation does not count as an error of the writer.
    EXPECT_EQ(writer.FirstError(), 0);
    // Ten bytes only: had any cancelled write beyond offset 5 been carried out, the file would be
    // longer.
    EXPECT_EQ(korvel::test::ReadFileBytes(file.Path()), "firstafter");
}
