/*
 * Drives an install job by polling: items are added, the job is started or a copy begun, and a
 * poll then reports progress and settles the job. Looking up an installed copy answers not settled
 * until that poll and not installed after it. Completion is counted once even when polls repeat.
 * The last test reads an install manifest from text through its attribute list.
 */
#include "resources/rs_install_job.h"

#include <gtest/gtest.h>

#include <cstring>

#include "object/text/object_text.h"
#include "object/text/text_input_data_stream.h"

namespace Yx {
namespace {

TEST(InstallJob, AnswersNotSettledBeforeTheFirstPollAndNotInstalledAfterIt) {
    InstallJob job("Source", "Installed");
    String path;
    EXPECT_EQ(job.FindInstalledCopy("Packs/Level.~p", path), kInstallNotSettled);
    int64_t done = -1, total = -1;
    // With no items added there is nothing to wait for, so the first poll finishes the job without
    // Start.
    EXPECT_TRUE(job.PollProgress(done, total));
    EXPECT_EQ(job.CompletionCount(), 1);
    EXPECT_EQ(job.FindInstalledCopy("Packs/Level.~p", path), kInstallNotInstalled);
    EXPECT_TRUE(path.IsEmpty());
}

TEST(InstallJob, StartSkipsEveryItemAndFinishesAtOnce) {
    InstallJob job("Source", "Installed");
    job.AddItem("Packs/Level.~p", 100);
    job.AddItem("Sound/Bank.bnk", 28);
    String path;
    // Starting at -1 makes it visible that the later poll writes both values.
    int64_t done = -1, total = -1;
    // The copies never ran: polling before Start does not finish the job.
    EXPECT_FALSE(job.PollProgress(done, total));
    EXPECT_EQ(job.FindInstalledCopy("Level.~p", path), kInstallNotSettled);

    job.Start();
    EXPECT_EQ(job.State(), kInstallNotInstalling);
    EXPECT_TRUE(job.PollProgress(done, total));
    EXPECT_EQ(done, 0);
    // The total still covers the skipped items, 100 + 28 = 128, while done stays 0 because nothing
    // was copied.
    EXPECT_EQ(total, 128);
    // A skipped install names no file, and finalising happens once.
    EXPECT_EQ(job.FindInstalledCopy("Packs/Level.~p", path), kInstallNotInstalled);
    EXPECT_TRUE(job.PollProgress(done, total));
    EXPECT_EQ(job.CompletionCount(), 1);
}

TEST(InstallJob, APendingCopyIsBegunOnce) {
    InstallJob job("Source", "Installed");
    EXPECT_FALSE(job.BeginPendingCopy());  // nothing to copy
    job.AddItem("Packs/Level.~p", 100);
    EXPECT_TRUE(job.HasPendingCopy());
    EXPECT_TRUE(job.BeginPendingCopy());
    EXPECT_FALSE(job.HasPendingCopy());
    EXPECT_FALSE(job.BeginPendingCopy());
    int64_t done = -1, total = -1;
    // Start is not called here. Beginning the copy is enough for the poll to finish, whereas an
    // item that is still pending holds the job open.
    EXPECT_TRUE(job.PollProgress(done, total));
    EXPECT_EQ(job.CompletionCount(), 1);
}

TEST(InstallJob, OneJobPerProcess) {
    InstallJob* job = InstallJob::Create("a", "b");
    // While a job exists, Create ignores the new folders and hands back the first job. Destroy
    // must run before the test ends, or the job would outlive it.
    EXPECT_EQ(InstallJob::Create("c", "d"), job);
    EXPECT_EQ(InstallJob::Get(), job);
    InstallJob::Destroy();
    EXPECT_EQ(InstallJob::Get(), nullptr);
}

TEST(InstallManifest, ListsFileNamesByKindInTextData) {
    const char* text = "InstallManifest { Packfiles = [ \"Base.~p\", \"DLC1.~p\" ]; SoundBanks = [ \"Music.bnk\" ]; }";
    TextInputDataStream stream(text, std::strlen(text));
    InstallManifest manifest;
    ASSERT_TRUE(ReadStructAttributes(stream, manifest));
    ASSERT_EQ(manifest.packfiles.Count(), 2u);
    EXPECT_STREQ(manifest.packfiles[1].CStr(), "DLC1.~p");
    ASSERT_EQ(manifest.soundBanks.Count(), 1u);
    // The text has no entry for this attribute, so the read succeeds and leaves it empty; the
    // attribute list below still counts it.
    EXPECT_TRUE(manifest.ps3Sfo.IsEmpty());
    EXPECT_EQ(InstallManifest::GetAttributeList().Count(), 3u);
}

}  // namespace
}  // namespace Yx
