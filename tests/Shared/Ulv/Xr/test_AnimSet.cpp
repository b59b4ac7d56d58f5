// Animation sets and the XSA file: writing and reading, the format probe, the old
// compressed entry, and truncated files.
#include "AnimTestSupport.h"

#include "MDataFile.h"
#include "MFile_DiskUtil.h"
#include "TestSupport.h"

#include <gtest/gtest.h>

#include <functional>

using namespace NAnimTest;
using NTestSupport::CTempFolder;
using NTestSupport::MessageOf;
using NTestSupport::RaisedOf;

namespace
{
// Round-trips animation sets through XSA files in a temporary folder and checks how damaged or
// unusual files are refused. MakeSeq and MakeSet build the source data in memory, which WriteFile
// stores whole; other layouts are put together entry by entry in WriteDataFile callbacks. Read or
// ReadAnyFile then loads the result into a new set, and the tests compare sequences, return codes,
// or the message and function name of the raised error. Each test has its own CTempFolder, so no
// files pass between them.
TPtr<CXR_Anim_Sequence> MakeSeq(const char* _pName, uint16 _Flags, int _nFrames)
{
	TPtr<CXR_Anim_Sequence> spSeq = new CXR_Anim_Sequence;
	spSeq->m_Name = _pName;
	spSeq->m_Comment = "c";
	spSeq->m_Flags = _Flags;
	for (int i = 0; i < _nFrames; i++)
	{
		fp32 a = fp32(i) * 0.3f;
		TPtr<CXR_Anim_Keyframe> spFrame =
			MakeFrame(0.25f * fp32(i + 1), {Quat(a, 0.2f, 0.1f, 1.0f), Quat(0.0f, a, 0.0f, 1.0f)}, {CVec3Dfp32(a, 2.0f, 3.0f)});
		spFrame->m_DataKey.m_Params[1] = int16(i);
		spSeq->AddFrame(spFrame);
	}
	spSeq->Initialize();
	return spSeq;
}

TPtr<CXR_Anim_Base> MakeSet()
{
	TPtr<CXR_Anim_Base> spSet = new CXR_Anim_Base;
	// The two sequences differ in name, flags and frame count, so a swapped order shows up when
	// the set is read back. The pointer's owner is a temporary that dies with this statement, so
	// the set must hold its own reference.
	spSet->AddSequence(MakeSeq("Walk", 0x200, 3).Get());
	spSet->AddSequence(MakeSeq("Run", 0x8, 4).Get());
	return spSet;
}

// An entry with no data, no children and zero for both EndEntry values: only its name matters to
// the reader.
void EmptyEntry(CDataFile& _DF, const char* _pName)
{
	_DF.BeginEntry(_pName);
	_DF.EndEntry(0, 0);
}
} // namespace

TEST(AnimSet, WriteThenReadKeepsTheSequences)
{
	CTempFolder Dir;
	std::string Path = Dir.m_Path + "/set.xsa";
	TPtr<CXR_Anim_Base> spSet = MakeSet();
	// Rotation version 3 is written as version 4, three 16-bit angles, so only the rotations need
	// a tolerance below; times and movements are stored as full floats and compare exactly.
	spSet->WriteFile(Path.c_str(), 3);
	EXPECT_FALSE(std::filesystem::exists(Path + ".tmp"));

	TPtr<CXR_Anim_Base> spRead = new CXR_Anim_Base;
	// The return value tells which form was read, not how many sequences: 1 for
	// COMPRESSEDANIMATIONSET, 2 for ANIMATIONSET, 3 for ANIMATIONTRACKSSET. That this set also
	// holds two sequences is a coincidence.
	EXPECT_EQ(spRead->Read(Path.c_str(), 0), 2);
	EXPECT_STREQ(spRead->m_ContainerName.Str(), Path.c_str());
	ASSERT_EQ(spRead->m_lspSequences.Len(), 2);
	for (int s = 0; s < 2; s++)
	{
		CXR_Anim_Sequence* pA = dynamic_cast<CXR_Anim_Sequence*>(spSet->GetSequence(s).Get());
		CXR_Anim_Sequence* pB = dynamic_cast<CXR_Anim_Sequence*>(spRead->GetSequence(s).Get());
		ASSERT_NE(pB, nullptr);
		EXPECT_STREQ(pA->m_Name.Str(), pB->m_Name.Str());
		EXPECT_STREQ(pB->m_Comment.Str(), "c");
		EXPECT_EQ(pA->m_Flags, pB->m_Flags);
		// MakeSeq does not set m_TimeFormat itself. A sequence written without Initialize stores 0
		// here, as the AnimStore writer test shows.
		EXPECT_EQ(pB->m_TimeFormat, 1);
		EXPECT_FLOAT_EQ(pA->GetDuration(), pB->GetDuration());
		ASSERT_EQ(pA->GetNumFrames(), pB->GetNumFrames());
		for (int f = 0; f < pA->GetNumFrames(); f++)
		{
			EXPECT_EQ(pA->GetFrameTime(f), pB->GetFrameTime(f));
			// MakeSeq put the frame's index in this parameter, so the check catches frames that
			// come back in another order.
			EXPECT_EQ(pB->GetFrame(f)->m_DataKey.m_Params[1], f);
			EXPECT_EQ(pA->GetFrame(f)->m_lMoveKeys[0].m_Move.x, pB->GetFrame(f)->m_lMoveKeys[0].m_Move.x);
			for (int j = 0; j < 2; j++)
				for (int c = 0; c < 4; c++)
					// Three angles of 1/65536 turn: a quaternion component moves by < 1e-4.
					EXPECT_NEAR(pA->GetFrame(f)->m_lRotKeys[j].m_Rot.k[c], pB->GetFrame(f)->m_lRotKeys[j].m_Rot.k[c], 1e-4);
		}
	}
	// Names and comments can be dropped while reading.
	TPtr<CXR_Anim_Base> spNoText = new CXR_Anim_Base;
	// Flag 1 drops the names only; the comments go as well when the flags are 3.
	spNoText->Read(Path.c_str(), 1);
	EXPECT_STREQ(spNoText->GetSequence(0)->m_Name.Str(), "");
	EXPECT_STREQ(spNoText->GetSequence(0)->m_Comment.Str(), "c");

	// Indices just outside both ends, -1 and the length 2, give null rather than an error.
	EXPECT_EQ(spRead->GetSequence(-1), nullptr);
	EXPECT_EQ(spRead->GetSequence(2), nullptr);
	// A duplicate takes over the container name but none of the sequences.
	TPtr<CXR_Anim_Base> spDup = spRead->Duplicate();
	EXPECT_EQ(spDup->m_lspSequences.Len(), 0);
	EXPECT_STREQ(spDup->m_ContainerName.Str(), Path.c_str());
	fp32 t = 0.0f;
	// MakeSeq sets only m_Params[1], to 0, 1, 2 over the three frames of "Walk", so the event
	// found with mask 0x04 comes from that parameter.
	EXPECT_NE(spRead->GetEvents(0, t, -1.0f, 0x04), nullptr);
	EXPECT_EQ(spRead->GetEvents(5, t, -1.0f, 0x04), nullptr);
}

TEST(AnimSet, TheFormatProbe)
{
	CTempFolder Dir;
	TPtr<CXR_Anim_Base> spSet = MakeSet();

	// The first set entry of the level decides, after three entries of other names.
	std::string Fourth = Dir.m_Path + "/fourth.xsa";
	WriteDataFile(Fourth, [&](CDataFile& _DF) {
		EmptyEntry(_DF, "INFO");
		// This name begins with the old compressed set's name. Read has to compare whole names to
		// pass over it and reach the two sequences in the fourth entry.
		EmptyEntry(_DF, "COMPRESSEDANIMATIONSET2");
		EmptyEntry(_DF, "OTHER");
		spSet->Write(&_DF, 3);
	});
	TPtr<CXR_Anim_Base> spRead = new CXR_Anim_Base;
	EXPECT_EQ(spRead->Read(Fourth.c_str(), 0), 2);
	EXPECT_EQ(spRead->m_lspSequences.Len(), 2);
	// ReadAny takes "ANIMATIONSET" before "COMPRESSEDANIMATIONSET2" and returns itself.
	TPtr<CXR_Anim_Base> spAny = new CXR_Anim_Base;
	TPtr<CXR_Anim_Base> spGot = spAny->ReadAnyFile(Fourth.c_str(), 0);
	EXPECT_EQ(spGot.Get(), spAny.Get());
	EXPECT_EQ(spAny->m_lspSequences.Len(), 2);

	// No set entry at all: the file's name in the message; ReadAny gives null.
	std::string Empty = Dir.m_Path + "/empty.xsa";
	WriteDataFile(Empty, [&](CDataFile& _DF) { EmptyEntry(_DF, "INFO"); });
	// RaisedOf gives the message first and the raising function second. The space after the file
	// name is part of the message.
	auto Raised = RaisedOf([&] { spRead->Read(Empty.c_str(), 0); });
	EXPECT_EQ(Raised.first, "Invalid animation file, FileName " + Empty + " ");
	EXPECT_EQ(Raised.second, "class CXR_Anim_Base::ReadMultiFormat");
	EXPECT_EQ(spAny->ReadAnyFile(Empty.c_str(), 0).Get(), nullptr);
	std::string Nothing = Dir.m_Path + "/nothing.xsa";
	WriteDataFile(Nothing, [&](CDataFile&) {});
	EXPECT_EQ(MessageOf([&] { spRead->Read(Nothing.c_str(), 0); }), "Invalid animation file, FileName " + Nothing + " ");

	// A set entry without its children, and one with fewer children than it counts.
	std::string NoDir = Dir.m_Path + "/nodir.xsa";
	WriteDataFile(NoDir, [&](CDataFile& _DF) {
		_DF.BeginEntry("ANIMATIONSET");
		_DF.EndEntry(1, 0);
	});
	Raised = RaisedOf([&] { spRead->Read(NoDir.c_str(), 0); });
	EXPECT_EQ(Raised.first, "Invalid ANIMATIONSET-entry.");
	EXPECT_EQ(Raised.second, "::CXR_Anim::ReadAnim");
	std::string Short = Dir.m_Path + "/short.xsa";
	WriteDataFile(Short, [&](CDataFile& _DF) {
		_DF.BeginEntry("ANIMATIONSET");
		// Counts two sequences while only one child follows, so the failure comes at the second.
		_DF.EndEntry(2, 0);
		_DF.BeginSubDir();
		_DF.BeginEntry("SEQUENCE");
		MakeSeq("One", 0, 2)->Write(_DF.GetFile(), 3);
		_DF.EndEntry(2, 0);
		_DF.EndSubDir();
	});
	TPtr<CXR_Anim_Base> spPart = new CXR_Anim_Base;
	EXPECT_EQ(MessageOf([&] { spPart->Read(Short.c_str(), 0); }), "SEQUENCE-entry expected.");
	// The sequence read before the failure stays.
	ASSERT_EQ(spPart->m_lspSequences.Len(), 2);
	EXPECT_STREQ(spPart->GetSequence(0)->m_Name.Str(), "One");
}

TEST(AnimSet, TrackAndOldCompressedEntries)
{
	CTempFolder Dir;
	TPtr<CXR_Anim_Sequence> spSrc = MakeSeq("Old", 0x200, 3);

	std::string Tracks = Dir.m_Path + "/tracks.xsa";
	WriteDataFile(Tracks, [&](CDataFile& _DF) {
		_DF.BeginEntry("ANIMATIONTRACKSSET");
		_DF.EndEntry(1, 0);
		_DF.BeginSubDir();
		_DF.BeginEntry("SEQUENCE");
		TPtr<CXR_Anim_SequenceTracks> spTracks = new CXR_Anim_SequenceTracks;
		spTracks->ConvertSequence(spSrc);
		spTracks->Write(_DF.GetFile());
		_DF.EndEntry(3, 0);
		_DF.EndSubDir();
	});
	TPtr<CXR_Anim_Base> spSet = new CXR_Anim_Base;
	EXPECT_EQ(spSet->Read(Tracks.c_str(), 0), 3);
	ASSERT_NE(dynamic_cast<CXR_Anim_SequenceTracks*>(spSet->GetSequence(0).Get()), nullptr);
	EXPECT_FLOAT_EQ(spSet->GetSequence(0)->GetDuration(), spSrc->GetDuration());

	// The old compressed set: per sequence a byte count and an LZSS block of the
	// sequence in its old form (short header, frame count, key frames).
	CBytes Old = CImage().U16(0x102).U16(0x200).m_Bytes;
	CBytes Frames = BytesOf([&](CCFile* _pFile) {
		_pFile->WriteLE(uint32(spSrc->GetNumFrames()));
		// Version 1 stores a rotation as four plain floats, which is why the rotation check at the
		// end can ask for exact equality.
		int RotVersion = 1;
		for (int i = 0; i < spSrc->GetNumFrames(); i++)
		{
			// Works on a copy because the time is overwritten below, and spSrc is still needed
			// unchanged for the comparison.
			CXR_Anim_Keyframe Frame;
			Frame.Copy(*spSrc->GetFrame(i));
			// Old sets store lengths: 0.25 s per frame.
			Frame.m_DataKey.m_Time = 0.25f;
			Frame.Write(_pFile, RotVersion);
		}
	});
	Old.insert(Old.end(), Frames.begin(), Frames.end());
	TList_Vector<uint8> lRaw;
	lRaw.SetLen(int(Old.size()));
	memcpy(lRaw.GetBasePtr(), Old.data(), Old.size());
	TList_Vector<uint8> lPacked = CDiskUtil::Compress(lRaw, COMPRESSTYPE_LZSS, COMPRESSLEVEL_NORMAL);
	std::string Compressed = Dir.m_Path + "/old.xsa";
	WriteDataFile(Compressed, [&](CDataFile& _DF) {
		_DF.BeginEntry("COMPRESSEDANIMATIONSET");
		// The count is of packed bytes and stands directly before the block. Both lie in the
		// entry's own data; this form has no SEQUENCE children.
		_DF.GetFile()->WriteLE(uint32(lPacked.Len()));
		_DF.GetFile()->Write(lPacked.GetBasePtr(), mint(lPacked.Len()));
		_DF.EndEntry(1, 0);
	});
	TPtr<CXR_Anim_Base> spOld = new CXR_Anim_Base;
	EXPECT_EQ(spOld->ReadAnyFile(Compressed.c_str(), 0).Get(), spOld.Get());
	CXR_Anim_Sequence* pSeq = dynamic_cast<CXR_Anim_Sequence*>(spOld->GetSequence(0).Get());
	ASSERT_NE(pSeq, nullptr);
	EXPECT_EQ(pSeq->GetNumFrames(), 3);
	// Lengths become start times on reading: frame 2 starts after two frames of 0.25 s, at 0.5 s.
	EXPECT_FLOAT_EQ(pSeq->GetFrameTime(2), 0.5f);
	EXPECT_EQ(pSeq->GetLoopType(), 1);
	EXPECT_EQ(pSeq->GetFrame(2)->m_lRotKeys[1].m_Rot.y, spSrc->GetFrame(2)->m_lRotKeys[1].m_Rot.y);
	TPtr<CXR_Anim_Base> spOld2 = new CXR_Anim_Base;
	EXPECT_EQ(spOld2->Read(Compressed.c_str(), 0), 1);
}

TEST(AnimSet, EveryTruncationOfAnXSAFileFailsNamingIt)
{
	CTempFolder Dir;
	std::string Path = Dir.m_Path + "/whole.xsa";
	MakeSet()->WriteFile(Path.c_str(), 3);
	std::vector<uint8> lWhole = NTestSupport::ReadBytes(Path);
	// With an empty file the loop below would not run and the test would pass without checking
	// anything.
	ASSERT_FALSE(lWhole.empty());
	std::string Cut = Dir.m_Path + "/cut.xsa";
	// Runs from the empty file to one byte short of the whole; the full length is left out because
	// it reads without error.
	for (size_t n = 0; n < lWhole.size(); n++)
	{
		NTestSupport::WriteBytes(Cut, std::vector<uint8>(lWhole.begin(), lWhole.begin() + n));
		TPtr<CXR_Anim_Base> spSet = new CXR_Anim_Base;
		std::string Message = MessageOf([&] { spSet->ReadAnyFile(Cut.c_str(), 0); });
		EXPECT_NE(Message.find("cut.xsa"), std::string::npos) << n << ": " << Message;
	}
	// The file that was read is left as it was.
	EXPECT_EQ(NTestSupport::ReadBytes(Path), lWhole);
}

TEST(AnimSet, ForgedSequenceCountsAreRefusedNamingTheFile)
{
	// A count no file of this size can hold, and a negative one, fail with a message
	// that names the file instead of sizing the list from them.
	CTempFolder Dir;
	for (const char* pEntry : {"ANIMATIONSET", "ANIMATIONTRACKSSET", "COMPRESSEDANIMATIONSET"})
	{
		// 1000 covers a count that looks plausible but is still too large for this file. The limit
		// is not the number of children: the count of 2 over one child in short.xsa gets past this
		// check and fails later.
		for (int32 Count : {int32(0x7fffffff), int32(-1), int32(1000)})
		{
			std::string Path = Dir.m_Path + "/forged.xsa";
			WriteDataFile(Path, [&](CDataFile& _DF) {
				_DF.BeginEntry(pEntry);
				_DF.EndEntry(Count, 0);
				_DF.BeginSubDir();
				EmptyEntry(_DF, "SEQUENCE");
				_DF.EndSubDir();
			});
			// A new set each time, so that a length of 0 afterwards shows the forged count never
			// sized the list.
			TPtr<CXR_Anim_Base> spSet = new CXR_Anim_Base;
			std::string Message = MessageOf([&] { spSet->Read(Path.c_str(), 0); });
			EXPECT_NE(Message.find("Stored count"), std::string::npos) << pEntry << " " << Count << ": " << Message;
			EXPECT_NE(Message.find("forged.xsa"), std::string::npos) << pEntry << " " << Count << ": " << Message;
			EXPECT_EQ(spSet->m_lspSequences.Len(), 0) << pEntry << " " << Count;
		}
	}
	// A block of the old compressed set whose byte count runs past the entry.
	std::string Path = Dir.m_Path + "/block.xsa";
	WriteDataFile(Path, [&](CDataFile& _DF) {
		_DF.BeginEntry("COMPRESSEDANIMATIONSET");
		// Claims 100 packed bytes where only the four of the next write follow.
		_DF.GetFile()->WriteLE(uint32(100));
		_DF.GetFile()->WriteLE(uint32(0));
		_DF.EndEntry(1, 0);
	});
	TPtr<CXR_Anim_Base> spSet = new CXR_Anim_Base;
	std::string Message = MessageOf([&] { spSet->Read(Path.c_str(), 0); });
	EXPECT_NE(Message.find("Stored count"), std::string::npos) << Message;
	EXPECT_NE(Message.find("block.xsa"), std::string::npos) << Message;
}

TEST(AnimSet, EntryReadersNameTheMissingEntry)
{
	// Each entry reader, given a level without its entry, names the entry; a set entry
	// counting no sequences reads as an empty set.
	CTempFolder Dir;
	std::string Path = Dir.m_Path + "/other.xsa";
	WriteDataFile(Path, [&](CDataFile& _DF) {
		EmptyEntry(_DF, "INFO");
		_DF.BeginEntry("ANIMATIONSET");
		// Zero sequences are counted, so the INFO child below is not rejected for not being a
		// SEQUENCE.
		_DF.EndEntry(0, 0);
		_DF.BeginSubDir();
		EmptyEntry(_DF, "INFO");
		_DF.EndSubDir();
	});
	struct CCase
	{
		std::string m_Message, m_Function;
		std::function<void(CXR_Anim_Base*, CDataFile*)> m_f;
	} lCases[] = {
		{"ANIMATIONTRACKSSET-entry not found.", "::CXR_Anim::ReadTracks",
			[](CXR_Anim_Base* _pSet, CDataFile* _pDF) { _pSet->ReadTracks(_pDF, 0); }},
		{"COMPRESSEDANIMATIONSET-entry not found.", "::CXR_Anim::ReadCompressed",
			[](CXR_Anim_Base* _pSet, CDataFile* _pDF) { _pSet->ReadCompressed(_pDF, 0); }},
	};
	for (const CCase& c : lCases)
	{
		TPtr<CDataFile> spDFile = new CDataFile;
		spDFile->Open(Path.c_str());
		TPtr<CXR_Anim_Base> spSet = new CXR_Anim_Base;
		// The readers are called directly because Read would pick the ANIMATIONSET entry in this
		// file and never reach them.
		auto Raised = RaisedOf([&] { c.m_f(spSet, spDFile); });
		EXPECT_EQ(Raised.first, c.m_Message);
		EXPECT_EQ(Raised.second, c.m_Function) << c.m_Message;
		spDFile->Close();
	}
	TPtr<CXR_Anim_Base> spSet = new CXR_Anim_Base;
	// Still returns 2 with no sequences, since the value names the entry's form.
	EXPECT_EQ(spSet->Read(Path.c_str(), 0), 2);
	EXPECT_EQ(spSet->m_lspSequences.Len(), 0);
}
