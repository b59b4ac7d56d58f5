// The wave context: IDs and flags, wave classes, lookups across containers, opening
// waves for decoding, the used-wave log and creating sound contexts by name.
#include "Sound/MSoundContext.h"
#include "Sound/MWaveContainer.h"
#include "Sound/MWaveContext.h"

#include "TestSupport.h"
#include "TestSystem.h"
#include "WaveSupport.h"
#include "SoundContextSupport.h"

#include <gtest/gtest.h>

#include <fstream>
#include <iterator>

using NTestSupport::MessageOf;
using NWaveTest::CWaveContextScope;

// Slot 0 of the table is never handed out, so a capacity of 8192 gives 8191 IDs, 1 to 8191, in
// rising order. The next request throws instead of wrapping round to 0 or giving out an ID that is
// in use.
TEST(WaveContextIDs, HandsOutEveryIDButZeroThenRefuses)
{
	TPtr<CWaveContext> spWC = new CWaveContext(8192);
	EXPECT_EQ(spWC->AllocID(0, 0), 1);
	// The mask leaves i unchanged, since i stays below 8192. ASSERT ends the test at the first
	// wrong ID, because every later ID would then be off as well.
	for (int i = 2; i < 8192; i++)
		ASSERT_EQ(spWC->AllocID(0, i & 0x7FFF), i);
	EXPECT_EQ(MessageOf([&] { spWC->AllocID(0, 0); }), "Out of wave IDs.");
}

TEST(WaveContextIDs, CapacityMustBeMultipleOf32)
{
	// 100 is 3 * 32 + 4, so it leaves a remainder and the constructor throws.
	EXPECT_EQ(MessageOf([] { CWaveContext WC(100); }), "Capacity must be 32X.");
}

TEST(WaveContextIDs, AnEmptyContextHandsOutNothingUntilCreated)
{
	TPtr<CWaveContext> spWC = new CWaveContext;
	EXPECT_EQ(spWC->GetIDCapacity(), 0);
	// With a capacity of 0 the first request already fails, with the same message as a table that
	// has filled up.
	EXPECT_EQ(MessageOf([&] { spWC->AllocID(0, 0); }), "Out of wave IDs.");
	spWC->Create(64);
	EXPECT_EQ(spWC->GetIDCapacity(), 64);
	EXPECT_EQ(spWC->AllocID(0, 0), 1);
}

TEST(WaveContextIDs, FreedIDIsReusedKeepsFlagsAndNamesNoWave)
{
	CWaveContextScope WC(64);
	spCWaveContainer_Plain spWCP = new CWaveContainer_Plain;
	// Six waves take IDs 1 to 6, so the wave at index 4 has ID 5. That puts the ID to be freed
	// between IDs that stay in use.
	for (int i = 0; i < 6; i++)
		spWCP->AddWaveTable(NWaveTest::Ramp16(4, 1, 22050), CStr("W%d", i));
	ASSERT_EQ(spWCP->GetWaveID(4), 5);
	WC->AddWaveIDFlag(5, CWC_WAVEIDFLAGS_USED | CWC_WAVEIDFLAGS_PRECACHE);
	WC->FreeID(5);
	// A stale ID must not reach the container's first wave.
	EXPECT_EQ(MessageOf([&] { WC->GetWaveform(5); }), "Invalid WaveID 5");
	// Starts at 0, a valid local index, so that the -1 below can only have been written by the
	// lookup.
	int iLocal = 0;
	EXPECT_EQ(WC->GetWaveContainer(5, iLocal), nullptr);
	EXPECT_EQ(iLocal, -1);
	EXPECT_EQ(WC->GetWaveIDFlag(5), 3);
	// IDs 1 to 4 and 6 are still taken, so the allocator goes back to the gap at 5 before it moves
	// on to 7. Neither freeing nor allocating resets the flags: both bits, 3 in all, are still
	// there afterwards.
	EXPECT_EQ(WC->AllocID(spWCP->m_iWaveClass, 9), 5);
	EXPECT_EQ(WC->GetWaveIDFlag(5), 3);

	// Out of the table: nothing happens.
	WC->FreeID(-1);
	// With a capacity of 64 the last ID is 63, so 64 is the first one past the end.
	WC->FreeID(64);
	// Takes no ID, unlike RemoveWaveIDFlag. It strips the given bits and leaves the others, so 3
	// becomes the precache bit alone.
	WC->ClearWaveIDFlags(CWC_WAVEIDFLAGS_USED);
	EXPECT_EQ(WC->GetWaveIDFlag(5), CWC_WAVEIDFLAGS_PRECACHE);
	WC->RemoveWaveIDFlag(5, CWC_WAVEIDFLAGS_PRECACHE);
	EXPECT_EQ(WC->GetWaveIDFlag(5), 0);
}

TEST(WaveContextIDs, NeverAllocatedIDIsInvalid)
{
	TPtr<CWaveContext> spWC = new CWaveContext(64);
	// The three cases are the reserved ID 0, the first ID that would be handed out and the last
	// one in the table of 64.
	for (int ID : {0, 1, 63})
		EXPECT_EQ(MessageOf([&] { spWC->GetWaveform(ID); }), std::string(CStr("Invalid WaveID %d", ID).Str()));
}

TEST(WaveContextClasses, LowerClassAnswersAndSlotsAreReused)
{
	CWaveContextScope WC;
	spCWaveContainer_Plain spA = new CWaveContainer_Plain;
	spCWaveContainer_Plain spB = new CWaveContainer_Plain;
	// A container registers itself while it is constructed and takes the lowest free class number,
	// so the order of construction decides which class a name lookup asks first.
	EXPECT_EQ(spA->m_iWaveClass, 0);
	EXPECT_EQ(spB->m_iWaveClass, 1);
	spB->AddWaveTable(NWaveTest::Ramp16(4, 1, 22050), "Hit");
	spA->AddWaveTable(NWaveTest::Ramp16(4, 1, 22050), "Other");
	spA->AddWaveTable(NWaveTest::Ramp16(4, 1, 22050), "HIT");
	// Both containers have a match, and the one in spB was added first. The class number decides,
	// not the order of adding, so class 0 answers with its second wave. Case is ignored.
	EXPECT_EQ(WC->GetWaveID("hit"), spA->GetWaveID(1));
	EXPECT_EQ(WC->GetWaveID("nothing"), -1);

	CSC_SFXDesc Desc;
	Desc.m_Name = "Boom";
	Desc.SetMode(SFXDESC_MODE_NORMAL);
	spB->AddSFXDesc(Desc);
	EXPECT_EQ(WC->GetSFXDesc("BOOM"), spB->GetSFXDesc(0));
	EXPECT_EQ(WC->GetSFXDesc("Bang"), nullptr);

	// Drops the last reference, so the container is destroyed and its class number 0 becomes free
	// while class 1 is still registered.
	spA = nullptr;
	spCWaveContainer_Plain spC = new CWaveContainer_Plain;
	EXPECT_EQ(spC->m_iWaveClass, 0);
}

TEST(WaveContextClasses, ReleasingTheContextDetachesTheContainersLeft)
{
	spCWaveContainer_Plain spA, spB;
	{
		CWaveContextScope WC;
		spA = new CWaveContainer_Plain;
		spB = new CWaveContainer_Plain;
		spA->AddWaveTable(NWaveTest::Ramp16(4, 1, 22050), "Hit");
		EXPECT_EQ(WC->GetWaveClass(0), spA.Get());
		EXPECT_EQ(WC->GetWaveClass(1), spB.Get());
		// Class numbers outside the registered range, on either side, give null and do not throw.
		EXPECT_EQ(WC->GetWaveClass(2), nullptr);
		EXPECT_EQ(WC->GetWaveClass(-1), nullptr);
	}
	// The context is gone; the containers live on, unregistered, and can still be
	// destroyed (they free no IDs of the context that went).
	EXPECT_EQ(spA->m_iWaveClass, -1);
	EXPECT_EQ(spB->m_iWaveClass, -1);
	// Only the registration is lost; the wave itself belongs to the container and stays there.
	EXPECT_EQ(spA->GetWaveCount(), 1);
	spA = nullptr;
	spB = nullptr;
}

TEST(WaveContextSoundContexts, ALeftSlotIsTakenByTheNextContext)
{
	NSoundTest::CSoundEnv Env;
	NSoundTest::CRecordingSoundContext SC;
	EXPECT_EQ(Env.m_WC->AddSoundContext(&SC), 0);
	// The same object may be registered more than once. Each call takes a slot of its own, and the
	// returned index is what RemoveSoundContext needs.
	EXPECT_EQ(Env.m_WC->AddSoundContext(&SC), 1);
	Env.m_WC->RemoveSoundContext(0);
	EXPECT_EQ(Env.m_WC->AddSoundContext(&SC), 0);
	EXPECT_EQ(Env.m_WC->AddSoundContext(&SC), 2);
	// SC is a local declared after Env and so is destroyed first. Its slots are emptied here, or
	// the wave context would still list an object that is gone.
	for (int i : {0, 1, 2})
		Env.m_WC->RemoveSoundContext(i);
}

TEST(WaveContextClasses, ClassesBeyondWhatIDsHoldAreRefused)
{
	CWaveContextScope WC(64);
	std::vector<spCWaveContainer_Plain> lspWCP;
	// Containers without waves take no wave IDs, so a table of 64 is enough for all 2048 of them.
	// Their classes run from 0 to 2047.
	for (int i = 0; i < CWaveContext::MAX_WAVE_CLASSES; i++)
		lspWCP.push_back(new CWaveContainer_Plain);
	EXPECT_EQ(lspWCP.back()->m_iWaveClass, 2047);
	EXPECT_EQ(MessageOf([] { CWaveContainer_Plain WCP; }), "Too many wave classes. (2048 registered)");
	// AllocID checks the class number itself, and 2048 is the first one that is refused. Any
	// message will do here, as long as the call throws.
	EXPECT_NE(MessageOf([&] { WC->AllocID(2048, 0); }), "");
}

TEST(WaveContextClasses, ContainerNeedsContext)
{
	// No wave context is alive in this test, so the container's constructor has nothing to
	// register with and throws.
	EXPECT_EQ(MessageOf([] { CWaveContainer_Plain WCP; }), "No wave-context object.");
}

TEST(WaveContextStreams, UnallocatedIDOpensNothing)
{
	CWaveContextScope WC;
	// An ID that names no wave gives an empty stream, where GetWaveform throws for such an ID.
	EXPECT_FALSE(WC->OpenStream(7, 0));
	// The values 1 and 2 are markers: finding them unchanged shows that GetWaveData leaves its
	// output alone when there is no wave.
	CWaveData Data(1, 2);
	WC->GetWaveData(7, Data);
	EXPECT_EQ(Data.m_A, 1u);
	EXPECT_EQ(Data.m_B, 2u);
}

TEST(WaveContextStreams, RawWavePlaysAtItsOwnRate)
{
	CWaveContextScope WC;
	spCWaveContainer_Plain spWCP = new CWaveContainer_Plain;
	NTestSupport::CSystemScope System;
	NTestSupport::CTempFolder Folder;
	spWCP->AddWaveTable(NWaveTest::Ramp16(10, 2, 44100), "Known");
	// A rate of -1 means that none is known; the wave is then opened at 22050, and the stored
	// format reports that rate too.
	spWCP->AddWaveTable(NWaveTest::Ramp16(10, 1, -1), "Unknown");
	spWCP->WriteZdk((Folder / "r.wc").c_str());
	for (int i = 0; i < 2; i++)
	{
		spCSCC_CodecStream spStream = WC->OpenStream(spWCP->GetWaveID(i), 0);
		ASSERT_TRUE(spStream);
		EXPECT_EQ(spStream->m_spCodec->m_Format.GetRate(), i == 0 ? 44100 : 22050);
		EXPECT_EQ(spStream->m_spCodec->m_Format.GetNumSamples(), 10u);
		// Samples times two bytes times channels: 10 * 2 * 2 = 40 bytes for the stereo wave and 10
		// * 2 * 1 = 20 for the mono one.
		EXPECT_EQ(spStream->m_spCodec->m_DecodedSize, uint32(10 * 2 * (2 - i)));
		CWaveData Stored;
		WC->GetWaveLoadedData(spWCP->GetWaveID(i), Stored);
		EXPECT_EQ(Stored.GetRate(), i == 0 ? 44100 : 22050);
		// The format of an opened stream, as its decoder has it.
		CWaveData Opened(1, 2);
		WC->GetWaveData(spWCP->GetWaveID(i), Opened);
		EXPECT_EQ(Opened.m_A, spStream->m_spCodec->m_Format.m_A);
		EXPECT_EQ(Opened.m_B, spStream->m_spCodec->m_Format.m_B);
		EXPECT_EQ(Opened.GetChannels(), 2 - i);
	}
}

namespace
{
// Existence is reported apart from the bytes, so that a log that was never written can be told
// from one without content.
std::vector<uint8> ReadLog(const NTestSupport::CTempFolder& _Folder, bool& _bExists)
{
	_bExists = std::filesystem::exists(_Folder.File("Waves.wul"));
	return NTestSupport::ReadBytes(_Folder.File("Waves.wul"));
}
} // namespace

namespace
{
// A wave class that is not a plain container, holding one wave ID and no names.
class CBareWaveClass : public CWaveContainer
{
public:
	int m_WaveID;
	CBareWaveClass() { m_WaveID = m_pWaveContext->AllocID(m_iWaveClass, 0); }
	~CBareWaveClass() override
	{
		// The wave context may go first and detach the classes that remain; there is then no table
		// left to give the ID back to.
		if (m_pWaveContext)
			m_pWaveContext->FreeID(m_WaveID);
	}
	int GetWaveCount() override { return 1; }
	int GetWaveID(int) override { return m_WaveID; }
	int GetWaveDesc(int, CWaveform*) override { return 0; }
	CWaveform* GetWaveform(int) override { return nullptr; }
	void OpenWaveFile(int, CStream_SubFile*) override { ThrowError("OpenWaveFile", "Not here."); }
	void BuildInto(int, CWaveform*) override {}
	void GetWaveData(int, CWaveData&) override {}
	int Compress(const char*, fp32) override { return 0; }
	void GetWaveFileData(int, int64& _Pos, int64& _Size) override { _Pos = _Size = 0; }
};
} // namespace

TEST(WaveContextClasses, LookupsByNamePassOverClassesThatAreNotPlainContainers)
{
	CWaveContextScope WC;
	// Created first, so it gets class 0 and every search by name meets it before the plain
	// container. A lookup that stopped there would miss both names.
	TPtr<CBareWaveClass> spBare = new CBareWaveClass;
	spCWaveContainer_Plain spWCP = new CWaveContainer_Plain;
	spWCP->AddWaveTable(NWaveTest::Ramp16(4, 1, 22050), "Hit");
	CSC_SFXDesc Desc;
	Desc.m_Name = "Boom";
	Desc.SetMode(SFXDESC_MODE_NORMAL);
	spWCP->AddSFXDesc(Desc);
	EXPECT_EQ(spBare->m_iWaveClass, 0);
	EXPECT_EQ(WC->GetWaveID("hit"), spWCP->GetWaveID(0));
	EXPECT_EQ(WC->GetSFXDesc("boom"), spWCP->GetSFXDesc(0));
	EXPECT_EQ(WC->GetWaveID("none"), -1);
	// Its wave cannot be opened: no stream.
	EXPECT_EQ(WC->OpenStream(spBare->m_WaveID, 0).Get(), nullptr);
}

TEST(WaveContextLog, ListsUsedWavesInTheLogFolder)
{
	NTestSupport::CTempFolder Folder;
	NTestSupport::CScopedEnv Env("ZDK_LOGDIR", Folder.m_Path.c_str());
	CWaveContextScope WC;
	// Starts as true so that the false below must come from ReadLog.
	bool bExists = true;

	WC->LogUsed(); // no system object: nothing is written
	ReadLog(Folder, bExists);
	EXPECT_FALSE(bExists);

	NTestSupport::CSystemScope System;
	spCWaveContainer_Plain spWCP = new CWaveContainer_Plain;
	spWCP->AddWaveTable(NWaveTest::Ramp16(4, 1, 22050), "Quiet");
	spWCP->AddWaveTable(NWaveTest::Ramp16(4, 1, 22050), "Step5");
	WC->LogUsed();
	// The log is written even when no wave is used; it then holds just a 32-bit count of zero.
	EXPECT_EQ(ReadLog(Folder, bExists), std::vector<uint8>({0, 0, 0, 0}));
	EXPECT_TRUE(bExists);

	WC->AddWaveIDFlag(spWCP->GetWaveID(1), CWC_WAVEIDFLAGS_USED);
	// The precache flag alone does not put a wave in the log, so "Quiet" stays out.
	WC->AddWaveIDFlag(spWCP->GetWaveID(0), CWC_WAVEIDFLAGS_PRECACHE);
	WC->LogUsed();
	// The count comes first, low byte first, and is 1. The name is filled up with three spaces to
	// eight bytes.
	EXPECT_EQ(ReadLog(Folder, bExists), std::vector<uint8>({1, 0, 0, 0, 5, 0, 0, 0, 'S', 't', 'e', 'p', '5', ' ', ' ', ' '}));

	// A used wave of a class without names is left out.
	TPtr<CBareWaveClass> spBare = new CBareWaveClass;
	// Two IDs now carry the used flag, yet the count stays at 1: it covers the entries written,
	// not the IDs flagged.
	WC->AddWaveIDFlag(spBare->m_WaveID, CWC_WAVEIDFLAGS_USED);
	WC->LogUsed();
	EXPECT_EQ(ReadLog(Folder, bExists), std::vector<uint8>({1, 0, 0, 0, 5, 0, 0, 0, 'S', 't', 'e', 'p', '5', ' ', ' ', ' '}));
}

namespace
{
// A sound context that counts what MCreateSoundContext calls.
class CTestSoundContext : public CSoundContext
{
	// Together with MRTC_IMPLEMENT_DYNAMIC below, this makes the class known by its name, which is
	// how MCreateSoundContext can build it from a string.
	MRTC_DECLARE;

public:
	static int ms_nInit;
	// Keeps the voice count of the latest call, not the number of calls. It is static so that the
	// test can read it without casting the returned base pointer.
	void Init(int _nVoices) override { ms_nInit = _nVoices; }
	// The overrides from here on do nothing or return a neutral value. The PacketStream, Stream
	// and GetDebugStrings methods are left out on purpose, so that calls to them reach the bodies
	// in CSoundContext.
	void KillThreads() override {}
	CSC_WCIDInfo* GetWCIDInfo() override { return nullptr; }
	int Chn_Alloc(int) override { return 0; }
	void Chn_Free(int) override {}
	void Chn_Reserved(int, int) override {}
	void Chn_SetVolume(int, fp32) override {}
	void Chn_Play(int) override {}
	void Chn_Pause(int) override {}
	void Chn_DestroyVoices(int) override {}
	int Voice_Create(int, int, int, fp32, fp32, fp32, bool, bool, bool) override { return -1; }
	int Voice_Create3D(int, int, int, fp32, fp32, const CVec3Dfp32&, const CVec3Dfp32&, bool, bool, bool) override { return -1; }
	void Voice_Destroy(int) override {}
	bool Voice_IsPlaying(int) override { return false; }
	fp32 Voice_GetAmplitude(int) override { return 0; }
	fp32 Voice_GetTimeLeft(int) override { return 0; }
	fp32 Voice_GetLength(int) override { return 0; }
	fp32 SFX_GetLength(CSC_SFXDesc*, int) override { return 0; }
	void Voice_SetPitch(int, fp32) override {}
	void Voice_SetVolume(int, fp32) override {}
	void Voice_SetPan(int, fp32) override {}
	void Voice_Reserved(int, int) override {}
	void Voice_Play(int) override {}
	void Voice_Pause(int) override {}
	void Voice_SetOrigin(int, const CVec3Dfp32&) override {}
	void Voice_SetVelocity(int, const CVec3Dfp32&) override {}
	void Voice_SetAttenuation(int, fp32, fp32) override {}
	void Voice_Set3DParams(int, const CVec3Dfp32&, const CVec3Dfp32&, fp32, fp32, fp32) override {}
	void Wave_PrecacheFlush() override {}
	void Wave_PrecacheBegin(int) override {}
	void Wave_Precache(int) override {}
	void Wave_PrecacheEnd() override {}
	void Listen_SetDistanceFactor(fp32) override {}
	void Listen_SetMatrix(const CMat4Dfp32&) override {}
	void Listen_SetVelocity(const CVec3Dfp32&) override {}
	void SetGlobalPitch(fp32) override {}
	void SetReverbParams(CSC_ReverbParams*) override {}
	void DualStream_Play(const char*, const char*, bool) override {}
	void DualStream_Stop(bool) override {}
	void DualStream_Relation(fp32, bool) override {}
	void DualStream_Volume(fp32) override {}
	void Refresh() override {}
};
int CTestSoundContext::ms_nInit = 0;
MRTC_IMPLEMENT_DYNAMIC(CTestSoundContext, CSoundContext);
} // namespace

TEST(SoundContext, CreatedByNameOnlyWhenItIsOne)
{
	EXPECT_FALSE(MCreateSoundContext("CSoundContext_PS2XDF", 36));
	EXPECT_FALSE(MCreateSoundContext("CSoundContext_GCXDF", 36));
	// A registered class that is not a sound context is not started.
	EXPECT_FALSE(MCreateSoundContext("CTextureContext", 36));

	// Cleared first, so that 36 can only come from the call below.
	CTestSoundContext::ms_nInit = 0;
	spCSoundContext spSC = MCreateSoundContext("CTestSoundContext", 36);
	ASSERT_TRUE(spSC);
	EXPECT_EQ(CTestSoundContext::ms_nInit, 36);
	// The interface's own bodies: streams are not supported.
	CStr Name("x");
	EXPECT_EQ(spSC->PacketStream_Create(1, 2, 3), 0);
	EXPECT_FALSE(spSC->PacketStream_SubmitPacket(0, nullptr, 0));
	EXPECT_EQ(spSC->Stream_Create(), 0);
	EXPECT_FALSE(spSC->Stream_Play(0, Name));
	EXPECT_EQ(spSC->GetDebugStrings(), nullptr);
}

TEST(WaveContextSoundContexts, MakeDirtyClearsTheStateOfARegisteredContext)
{
	NSoundTest::CSoundEnv Env;
	NSoundTest::CRecordingSoundContext SC;
	SC.Init(2);
	spCWaveContainer_Plain spWCP = new CWaveContainer_Plain;
	spWCP->AddWaveTable(NWaveTest::Ramp16(4, 1, 22050), "One");
	spWCP->AddWaveTable(NWaveTest::Ramp16(4, 1, 22050), "Two");
	// The IDs are copied out because they are still needed as indices after the container has been
	// released.
	const int One = spWCP->GetWaveID(0), Two = spWCP->GetWaveID(1);
	// A reference into the sound context's own table, indexed by wave ID, so changes made through
	// the wave context show up here directly.
	TThinArray<CSC_WCIDInfo::CEntry>& lEntries = SC.GetWCIDInfo()->m_lEntries;
	lEntries[One].m_State = 5;
	lEntries[Two].m_State = 5;

	// Not registered: nothing reaches the context.
	Env.m_WC->MakeDirty(One);
	EXPECT_EQ(lEntries[One].m_State, 5);

	const int iSC = Env.m_WC->AddSoundContext(&SC);
	Env.m_WC->MakeDirty(One);
	EXPECT_EQ(lEntries[One].m_State, 0);
	// Only the entry of the given ID is reset to 0; its neighbour keeps its state.
	EXPECT_EQ(lEntries[Two].m_State, 5);
	// Freeing the IDs (the container goes) makes them dirty too.
	spWCP = nullptr;
	EXPECT_EQ(lEntries[Two].m_State, 0);

	// A context that left is not reached; its slot stays empty.
	lEntries[One].m_State = 7;
	Env.m_WC->RemoveSoundContext(iSC);
	Env.m_WC->MakeDirty(One);
	EXPECT_EQ(lEntries[One].m_State, 7);
}
