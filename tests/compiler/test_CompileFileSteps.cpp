// The file steps run through the compile driver: copy (with skipping of unchanged
// files and IgnoreOlder), delete-removed, rename and the "dirtree.ps2" listings.
#include "ZDK_Compiler.h"

#include "MFile_DiskUtil.h"
#include "MRTC_Misc.h"
#include "MRTC_ObjectManager.h"
#include "Misc/MRegistry.h"
#include "LogCapture.h"
#include "TestSupport.h"
#include "CompileStepSupport.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

namespace
{
using NTestSupport::RunStep;
using NTestSupport::ReadFile;
using NTestSupport::WriteFile;
using NTestSupport::CLogCapture;

// Backdates only the modification time, counted from the present clock, so a file given 100 here
// looks 100 seconds older than one just written by a test. The file must already exist, since the
// call throws otherwise.
void SetWriteTime(const std::string& _Path, int _SecondsAgo)
{
	std::filesystem::last_write_time(_Path, std::filesystem::file_time_type::clock::now() - std::chrono::seconds(_SecondsAgo));
}
} // namespace

// The three runs share one temporary folder and depend on their order: the first fills the
// destination, and the later two find it already up to date. Each block opens its own log capture
// so that its counts cover one run.
TEST(CompileFileSteps, CopyMirrorsAndSkipsUnchanged)
{
	NTestSupport::CTempFolder Temp;
	WriteFile(Temp / "src/a.txt", "alpha");
	WriteFile(Temp / "src/sub/b.txt", "beta");
	const std::vector<std::pair<const char*, std::string>> Keys = {{"source", "*.txt"}, {"recursive", "1"}};
	{
		CLogCapture Log;
		EXPECT_EQ(RunStep(Temp, "Copy", Keys), 0);
		EXPECT_EQ(Log.Lines("    Copying ").size(), 2u);
		EXPECT_EQ(ReadFile(Temp / "dst/a.txt"), "alpha");
		EXPECT_EQ(ReadFile(Temp / "dst/sub/b.txt"), "beta");
	}
	{
		CLogCapture Log;
		EXPECT_EQ(RunStep(Temp, "Copy", Keys), 0);
		EXPECT_EQ(Log.Lines("    Copying ").size(), 0u);
		EXPECT_EQ(Log.Lines("    Skipping ").size(), 2u);
		// The entry at index 0 is a.txt because the walk handles the files of a folder before
		// going down into its subfolders.
		EXPECT_EQ(Log.Lines("    Skipping ")[0], "    Skipping " + (Temp / "src/a.txt") + " to " + (Temp / "dst/a.txt"));
	}
	{
		CLogCapture Log;
		// Works on a copy because Keys is const. Without the skip lines in the log, the run looks
		// silent although both files are still passed over.
		auto Quiet = Keys;
		Quiet.push_back({"LogSkip", "0"});
		RunStep(Temp, "Copy", Quiet);
		EXPECT_EQ(Log.Lines("    Skipping ").size(), 0u);
	}
}

TEST(CompileFileSteps, CopyOlderSourceUnlessIgnoreOlder)
{
	NTestSupport::CTempFolder Temp;
	WriteFile(Temp / "src/a.txt", "old source");
	WriteFile(Temp / "dst/a.txt", "newer dest");
	// The destination keeps its fresh time, so the source is older by about 100 seconds. Both
	// texts are ten bytes long, which leaves the times as the difference the step can go by, not
	// the size.
	SetWriteTime(Temp / "src/a.txt", 100);
	{
		CLogCapture Log;
		// This run has to come first, as the one below overwrites the destination text it checks.
		RunStep(Temp, "Copy", {{"source", "*.txt"}, {"IgnoreOlder", "1"}});
		EXPECT_EQ(Log.Lines("    Skipping ").size(), 1u);
		EXPECT_EQ(ReadFile(Temp / "dst/a.txt"), "newer dest");
	}
	{
		CLogCapture Log;
		// Without the key a differing time is enough to copy, even when it means replacing a newer
		// file with an older one.
		RunStep(Temp, "Copy", {{"source", "*.txt"}});
		EXPECT_EQ(Log.Lines("    Copying ").size(), 1u);
		EXPECT_EQ(ReadFile(Temp / "dst/a.txt"), "old source");
	}
}

TEST(CompileFileSteps, CopyIgnoreAttribReplacesReadOnlyFile)
{
	NTestSupport::CTempFolder Temp;
	WriteFile(Temp / "src/a.txt", "fresh");
	WriteFile(Temp / "dst/a.txt", "stale!");
	// Replaces the whole permission set, leaving the owner with read access and nobody with write
	// access.
	std::filesystem::permissions(Temp / "dst/a.txt", std::filesystem::perms::owner_read);
	CLogCapture Log;
	EXPECT_EQ(RunStep(Temp, "Copy_IgnoreAttrib", {{"source", "*.txt"}}), 0);
	EXPECT_EQ(ReadFile(Temp / "dst/a.txt"), "fresh");
	auto Perms = std::filesystem::status(Temp / "dst/a.txt").permissions();
	// The content alone would not show that the read-only state is gone, so the owner's write bit
	// is checked as well.
	EXPECT_NE(Perms & std::filesystem::perms::owner_write, std::filesystem::perms::none);
}

TEST(CompileFileSteps, DeleteRemovedRemovesOrphans)
{
	NTestSupport::CTempFolder Temp;
	WriteFile(Temp / "src/kept.txt", "1");
	WriteFile(Temp / "dst/kept.txt", "1");
	WriteFile(Temp / "dst/orphan.txt", "2");
	CLogCapture Log;
	// With "scandest" the walk runs over the destination and maps each file back to the source.
	// orphan.txt maps to src/orphan.txt, which does not exist, so it is deleted; kept.txt has its
	// counterpart and stays.
	EXPECT_EQ(RunStep(Temp, "DeleteRemoved", {{"source", "*.txt"}, {"scandest", "1"}}), 0);
	EXPECT_TRUE(std::filesystem::exists(Temp / "dst/kept.txt"));
	EXPECT_FALSE(std::filesystem::exists(Temp / "dst/orphan.txt"));
	EXPECT_EQ(Log.Lines("    Deleting "), (std::vector<std::string>{"    Deleting " + (Temp / "dst/orphan.txt")}));
}

TEST(CompileFileSteps, RenameAndDelete)
{
	NTestSupport::CTempFolder Temp;
	WriteFile(Temp / "src/a.tga", "t");
	WriteFile(Temp / "src/b.v1.tga", "u");
	{
		CLogCapture Log;
		// Here "dest" is the new extension, not a folder, and the files are renamed in place below
		// the source.
		EXPECT_EQ(RunStep(Temp, "Rename", {{"source", "*.tga"}, {"dest", "xtx"}}), 0);
	}
	EXPECT_TRUE(std::filesystem::exists(Temp / "src/a.xtx"));
	EXPECT_TRUE(std::filesystem::exists(Temp / "src/b.v1.xtx")); // only the last extension
	EXPECT_FALSE(std::filesystem::exists(Temp / "src/a.tga"));
	{
		CLogCapture Log;
		// Relies on the rename above: a.tga is gone, so the pattern matches a.xtx alone, and
		// b.v1.xtx is outside it.
		EXPECT_EQ(RunStep(Temp, "Delete", {{"source", "a.*"}}), 0);
		EXPECT_EQ(Log.Lines("    Deleting "), (std::vector<std::string>{"    Deleting " + (Temp / "src/a.xtx")}));
	}
	EXPECT_FALSE(std::filesystem::exists(Temp / "src/a.xtx"));
}

TEST(CompileFileSteps, PS2DirTreeListsEveryFolder)
{
	NTestSupport::CTempFolder Temp;
	WriteFile(Temp / "dst/data/file.bin", "0123456789");
	WriteFile(Temp / "dst/data/sub/inner.txt", "abc");
	// This folder holds nothing but an old listing, which must be removed without a new one being
	// written.
	WriteFile(Temp / "dst/empty/dirtree.ps2", "stale");
	CLogCapture Log;
	EXPECT_EQ(RunStep(Temp, "PS2DirTree", {{"dest", "data/;empty/"}}), 0);
	// A file line is "F", the size in bytes and the name, so the three bytes of "abc" give "F 3
	// inner.txt". Folders appear as "D 0" and the name.
	EXPECT_EQ(ReadFile(Temp / "dst/data/sub/dirtree.ps2"), "F 3 inner.txt\n");
	std::string Top = ReadFile(Temp / "dst/data/dirtree.ps2");
	// Listing order is the file system's: either line may come first.
	EXPECT_TRUE(Top == "F 10 file.bin\nD 0 sub\n" || Top == "D 0 sub\nF 10 file.bin\n") << Top;
	EXPECT_FALSE(std::filesystem::exists(Temp / "dst/empty/dirtree.ps2"));
	// One line is logged for each folder named in "dest", here two; the subfolder gets a listing
	// but no line of its own.
	EXPECT_EQ(Log.Lines("Creating ").size(), 2u);
	EXPECT_EQ(Log.Lines("Creating ")[0], "Creating 'dirtree.ps2'-files in directory '" + (Temp / "dst/data/") + "'");
}

// A file the step cannot delete, rename or copy over is logged and counted, and the
// next file goes on. The steps run without root's rights in folders their user may
// read but not write.
TEST(CompileFileSteps, FilesThatCannotBeChangedAreLoggedAndCounted)
{
	NTestSupport::CTempFolder Temp;
	WriteFile(Temp / "src/a.txt", "alpha");
	WriteFile(Temp / "src/b.txt", "beta");
	WriteFile(Temp / "dst/a.txt", "older");
	// Gives source and destination different times, so that the copy steps try to write instead of
	// skipping the file as unchanged.
	SetWriteTime(Temp / "dst/a.txt", 100);
	namespace fs = std::filesystem;
	// Deleting, renaming or creating an entry needs write access to the folder holding it, which
	// is left to the owner alone. Others keep read and execute so the walk can still reach the
	// files.
	for (const char* pFolder : {"", "/src", "/dst"})
		fs::permissions(Temp.m_Path + pFolder, fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec |
												   fs::perms::others_read | fs::perms::others_exec);
	// The sources stay readable to others, so a copy fails at the destination and not while
	// reading.
	for (const char* pFile : {"/src/a.txt", "/src/b.txt", "/dst/a.txt"})
		fs::permissions(Temp.m_Path + pFile, fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read | fs::perms::others_read);
	struct CCase
	{
		const char* m_pStep;
		std::vector<std::pair<const char*, std::string>> m_lKeys;
		const char* m_pFailure; // followed by the file
		// Starts with a slash because the temporary path it is appended to ends without one.
		const char* m_pFile;    // below the temporary folder
	};
	// DeleteRemoved runs without "scandest", so it walks the source and looks for the mapped file
	// in the destination. b.txt was never written there, which makes it the one to delete; a.txt
	// has a counterpart and would be kept.
	const CCase lCases[] = {
		{"Delete", {{"source", "a.txt"}}, "    Unable to delete ", "/src/a.txt"},
		{"DeleteRemoved", {{"source", "b.txt"}}, "    Failed to Deleting ", "/src/b.txt"},
		{"Rename", {{"source", "a.txt"}, {"dest", "bak"}}, "    Failed to rename ", "/src/a.txt"},
		{"Copy", {{"source", "a.txt"}}, "    Failed to copy ", "/src/a.txt"},
		{"Copy_IgnoreAttrib", {{"source", "a.txt"}}, "    Failed to copy ", "/src/a.txt"},
	};
	for (const CCase& Case : lCases)
	{
		SCOPED_TRACE(Case.m_pStep);
		// The outcome comes back as one string: error count, number of failure lines, then the
		// first such line. For Delete that is "1", "1" and "    Unable to delete " followed by the
		// path of src/a.txt. The empty check keeps index 0 from being read when nothing was
		// logged.
		const std::string Result = NTestSupport::RunUnprivileged([&] {
			CLogCapture Log;
			const int nErrors = RunStep(Temp, Case.m_pStep, Case.m_lKeys);
			return std::to_string(nErrors) + "\n" + std::to_string(Log.Lines(Case.m_pFailure).size()) + "\n" +
				   (Log.Lines(Case.m_pFailure).empty() ? std::string() : Log.Lines(Case.m_pFailure)[0]);
		});
		EXPECT_EQ(Result, std::string("1\n1\n") + Case.m_pFailure + Temp.m_Path + Case.m_pFile);
	}
	// Nothing was changed.
	EXPECT_EQ(ReadFile(Temp / "src/a.txt"), "alpha");
	EXPECT_EQ(ReadFile(Temp / "src/b.txt"), "beta");
	EXPECT_EQ(ReadFile(Temp / "dst/a.txt"), "older");
	EXPECT_FALSE(fs::exists(Temp / "src/a.bak"));
}

// Copy_IgnoreAttrib skips a mapped file whose times equal the source's, always logging
// the skip, and leaves the file as it was.
TEST(CompileFileSteps, CopyIgnoreAttribSkipsAnUnchangedFile)
{
	NTestSupport::CTempFolder Temp;
	WriteFile(Temp / "src/a.txt", "fresh");
	{
		CLogCapture Log;
		EXPECT_EQ(RunStep(Temp, "Copy_IgnoreAttrib", {{"source", "*.txt"}}), 0);
		EXPECT_EQ(Log.Lines("    Copying ").size(), 1u);
	}
	WriteFile(Temp / "dst/a.txt", "kept!");
	// Writing the new text has just changed the time, so it is set back to the source's. The
	// differing text then reveals whether the step overwrote the file.
	std::filesystem::last_write_time(Temp / "dst/a.txt", std::filesystem::last_write_time(Temp / "src/a.txt"));
	CLogCapture Log;
	EXPECT_EQ(RunStep(Temp, "Copy_IgnoreAttrib", {{"source", "*.txt"}, {"LogSkip", "0"}}), 0);
	EXPECT_EQ(Log.Lines("    Skipping "), (std::vector<std::string>{"    Skipping " + (Temp / "src/a.txt") + " to " + (Temp / "dst/a.txt")}));
	EXPECT_EQ(Log.Lines("    Copying ").size(), 0u);
	EXPECT_EQ(ReadFile(Temp / "dst/a.txt"), "kept!");
}

// A listing that cannot be written is logged with its folder and counts no error; the
// other folders are still listed.
TEST(CompileFileSteps, PS2DirTreeLogsAListingItCannotWrite)
{
	NTestSupport::CTempFolder Temp;
	WriteFile(Temp / "dst/bad/file.bin", "0123");
	// A folder of that name keeps a file from being opened for writing there, whatever rights the
	// user has.
	std::filesystem::create_directories(Temp / "dst/bad/dirtree.ps2"); // a folder where the listing goes
	WriteFile(Temp / "dst/good/x.txt", "x");
	CLogCapture Log;
	// The failing folder is named first, so the listing in good/ proves that the step carried on
	// after it.
	EXPECT_EQ(RunStep(Temp, "PS2DirTree", {{"dest", "bad/;good/"}}), 0);
	EXPECT_EQ(Log.Lines("Error processing dir "), (std::vector<std::string>{"Error processing dir '" + (Temp / "dst/bad/") + "'"}));
	EXPECT_TRUE(std::filesystem::is_directory(Temp / "dst/bad/dirtree.ps2"));
	EXPECT_EQ(ReadFile(Temp / "dst/good/dirtree.ps2"), "F 1 x.txt\n");
}
