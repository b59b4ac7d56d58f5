// The game-mode object's client data: its bytes on the wire, corrupt updates from a
// peer, animation handles, the screen fade and the client save.
#include "WObj_Game/WObj_GameMod.h"

#include "ConsoleScope.h"
#include "WDataRes_Anim.h"
#include "XRAnim.h"
#include "TestSupport.h"
#include "WMapData.h"
#include "WorldDoubles.h"

#include "MFile.h"
#include "MFile_DiskUtil.h"

#include <gtest/gtest.h>

#include <cmath>
#include <map>
#include <string>
#include <vector>

using NTestSupport::MessageOf;
typedef CWObject_Quorvel::CClientData CGameCD;

namespace
{
// A map data that hands out animation resources 10, 11, ... in the order new names are
// asked for (case-insensitively), and 0 for the name "MISSING".
class CAnimMapData : public CMapData
{
public:
	std::map<std::string, int> m_lIndex;
	int m_nAsked = 0;
	int GetResourceIndex_Anim(const char* _pName) override
	{
		m_nAsked++;
		std::string Key(_pName ? _pName : "");
		for (char& c : Key)
			c = char(toupper(uint8(c)));
		if (Key == "MISSING")
			return 0;
		auto It = m_lIndex.find(Key);
		if (It != m_lIndex.end())
			return It->second;
		const int i = 10 + int(m_lIndex.size());
		m_lIndex[Key] = i;
		return i;
	}
};

std::vector<uint8> Pack(CGameCD& _CD, int32 _Mask)
{
	uint8 Buf[512];
	CAutoVarCursor Cursor(Buf, Buf + sizeof(Buf));
	_CD.AutoVar_Pack(_Mask, Cursor, nullptr);
	return std::vector<uint8>(Buf, Cursor.m_pPos);
}

void Unpack(CGameCD& _CD, const std::vector<uint8>& _Bytes)
{
	std::vector<uint8> Copy(_Bytes);
	CAutoVarCursor Cursor(Copy.data(), Copy.data() + Copy.size());
	_CD.AutoVar_Unpack(Cursor, nullptr);
}

void FillSample(CGameCD& _CD)
{
	CQuorvel_AnimFileTable Table;
	Table.m_Count = 2;
	Table.m_lFiles[0] = 0x0102;
	Table.m_lFiles[1] = 0x0304;
	_CD.m_AnimFiles = Table;
	_CD.m_FadeStartColor = 0x11223344u;
	_CD.m_FadeEndColor = 0xFF000000u;
	_CD.m_FadeStartTick = 0x65;
	_CD.m_FadeDuration = int16(30);
	_CD.m_SurvivalKills = 7;
}
} // namespace

TEST(GameModClientData, GroupsPackToTheirGoldenBytes)
{
	CGameCD CD;
	FillSample(CD);
	EXPECT_EQ(CD.m_AutoVar_DirtyMask, 0x5);
	// Group 0x1: the mask, the count byte, then the 16-bit indices.
	EXPECT_EQ(Pack(CD, 0x1), (std::vector<uint8>{0x01, 2, 0x02, 0x01, 0x04, 0x03}));
	// Group 0x4: start colour, end colour, start tick, duration, kills (18 bytes).
	const std::vector<uint8> Fade{0x04, 0x44, 0x33, 0x22, 0x11, 0x00, 0x00, 0x00, 0xFF, 0x65, 0, 0, 0, 30, 0, 7, 0, 0, 0};
	EXPECT_EQ(Pack(CD, 0x4), Fade);
	int32 Full = 0;
	CD.AutoVar_Serialize(AUTOVAR_OP_FULLMASK, 0, &Full, nullptr);
	EXPECT_EQ(Full, CGameCD::FULLMASK);

	CGameCD Back;
	Unpack(Back, Pack(CD, Full));
	EXPECT_EQ(Back.AnimFileCount(), 2);
	EXPECT_EQ(Back.AnimFile(1), 0x0304);
	EXPECT_EQ(Back.m_FadeStartColor.Get(), 0x11223344u);
	EXPECT_EQ(Back.m_FadeStartTick.Get(), 0x65);
	EXPECT_EQ(Back.m_SurvivalKills.Get(), 7);
}

TEST(GameModClientData, ACorruptUpdateIsRefusedAndChangesNothing)
{
	CGameCD Sample;
	FillSample(Sample);
	const std::vector<uint8> Full = Pack(Sample, CGameCD::FULLMASK);

	// The count byte says 65 of 64 slots, with the bytes to back it.
	std::vector<uint8> Over{0x01, 65};
	Over.resize(2 + 65 * 2, 0x01);
	std::vector<std::vector<uint8>> lBad{Over};
	for (size_t n = 1; n < Full.size(); n++)
		lBad.emplace_back(Full.begin(), Full.begin() + std::ptrdiff_t(n));
	for (const std::vector<uint8>& Bytes : lBad)
	{
		CGameCD CD;
		CD.m_SurvivalKills = 3;
		EXPECT_EQ(MessageOf([&] { Unpack(CD, Bytes); }), "Corrupt client data.") << Bytes.size();
		EXPECT_EQ(CD.AnimFileCount(), 0);
		EXPECT_EQ(CD.m_SurvivalKills.Get(), 3);
		EXPECT_EQ(CD.m_FadeStartTick.Get(), 0);
	}
	// 64 is the limit and fits.
	std::vector<uint8> At64{0x01, 64};
	At64.resize(2 + 64 * 2, 0x02);
	CGameCD CD;
	Unpack(CD, At64);
	EXPECT_EQ(CD.AnimFileCount(), 64);
	EXPECT_EQ(CD.AnimFile(63), 0x0202);
}

TEST(GameModClientData, AnimHandlesNameSlotAndSequence)
{
	CGameCD CD;
	CStr lNames[CQuorvel_AnimFileTable::MAXFILES];
	CAnimMapData MapData;
	auto Resolve = [&](const char* _pText) { return CWObject_Quorvel::ResolveAnimHandle(&CD, lNames, &MapData, _pText); };

	EXPECT_EQ(Resolve("ANIMLIST:12"), 12);
	EXPECT_EQ(Resolve("animlist:5"), 5);
	EXPECT_EQ(Resolve("Walk:3"), 259);
	EXPECT_EQ(Resolve("WALK:7"), 263);
	EXPECT_EQ(Resolve("Run:0"), 512 + 0);
	EXPECT_EQ(CD.AnimFileCount(), 2);
	EXPECT_EQ(CD.AnimFile(0), 10);
	EXPECT_EQ(CD.AnimFile(1), 11);
	EXPECT_STREQ(lNames[0].Str(), "Walk");
	EXPECT_EQ(Resolve(""), -1);
	EXPECT_EQ(Resolve(":3"), -1);
	EXPECT_EQ(Resolve("Missing:1"), -1);
	EXPECT_EQ(CD.AnimFileCount(), 2);

	// The sequence index is checked before anything is looked up.
	const int nAsked = MapData.m_nAsked;
	for (const char* pBad : {"Jump:300", ":300", "Jump:256"})
		EXPECT_EQ(MessageOf([&] { Resolve(pBad); }), "Animation sequence indexes must be lower than 256") << pBad;
	EXPECT_EQ(MapData.m_nAsked, nAsked);
	EXPECT_EQ(Resolve("Jump:255"), 3 * 256 + 255);

	// 64 files fit; the 65th throws.
	for (int i = CD.AnimFileCount(); i < 64; i++)
		EXPECT_EQ(Resolve(("File" + std::to_string(i) + ":1").c_str()), (i + 1) * 256 + 1);
	EXPECT_EQ(Resolve("file63:2"), 64 * 256 + 2);
	EXPECT_EQ(MessageOf([&] { Resolve("OneTooMany:1"); }), "Too many animation-files");
	EXPECT_EQ(CD.AnimFileCount(), 64);
}

TEST(GameModClientData, FadeBlendsFromTheColourOnScreen)
{
	CGameCD CD;
	// Without a fade the end colour shows.
	EXPECT_EQ(uint32(CWObject_Quorvel::GetFadeColor(&CD, 5.0f)), 0u);
	CWObject_Quorvel::StartFade(&CD, 100, CPixel32(0xFF000000u), 1.5f, 1);
	EXPECT_EQ(CD.m_FadeStartTick.Get(), 101);
	EXPECT_EQ(CD.m_FadeDuration.Get(), 30);
	// f = elapsed x 255 / 30; alpha = 255 x f / 256 (start alpha 0).
	const struct
	{
		fp32 m_Tick;
		uint32 m_Color;
	} lCases[] = {{100.0f, 0x00000000u}, {101.0f, 0x00000000u}, {116.0f, 0x7E000000u}, {131.0f, 0xFE000000u},
		{132.0f, 0xFF000000u}, {500.0f, 0xFF000000u}};
	for (const auto& Case : lCases)
		EXPECT_EQ(uint32(CWObject_Quorvel::GetFadeColor(&CD, Case.m_Tick)), Case.m_Color) << Case.m_Tick;

	// A second fade half way starts from the colour on screen.
	CWObject_Quorvel::StartFade(&CD, 116, CPixel32(0x00000000u), 1.0f, 0);
	EXPECT_EQ(CD.m_FadeStartColor.Get(), 0x7E000000u);
	EXPECT_EQ(uint32(CWObject_Quorvel::GetFadeColor(&CD, 116.0f)), 0x7E000000u);
	EXPECT_EQ(uint32(CWObject_Quorvel::GetFadeColor(&CD, 137.0f)), 0u);

	// A duration past the 16-bit tick count is held at the limit.
	CWObject_Quorvel::StartFade(&CD, 10, CPixel32(0u), 1.0e6f, 0);
	EXPECT_EQ(CD.m_FadeDuration.Get(), 32767);
}

TEST(GameModClientData, ClientSaveCarriesTableFadeAndKills)
{
	CGameCD CD;
	FillSample(CD);
	TList_Vector<uint8> lFile;
	{
		spCCFile spFile = CDiskUtil::CreateCCFile(lFile, FILEMODE_WRITE | FILEMODE_BINARY);
		CD.AutoVar_Write(spFile.Get(), nullptr);
		spFile->Close();
	}
	CGameCD Back;
	spCCFile spIn = CDiskUtil::CreateCCFile(lFile, FILEMODE_READ | FILEMODE_BINARY);
	Back.AutoVar_Read(spIn.Get(), nullptr);
	EXPECT_EQ(Back.AnimFileCount(), 2);
	EXPECT_EQ(Back.AnimFile(0), 0x0102);
	EXPECT_EQ(Back.m_FadeEndColor.Get(), 0xFF000000u);
	EXPECT_EQ(Back.m_FadeDuration.Get(), 30);
	EXPECT_EQ(Back.m_SurvivalKills.Get(), 7);
}

// The client copy's own messages: the fades start at the client's game tick from the
// colour on screen, an animation handle of a file the client cannot load warns with
// the slot standing in for the name, and other messages are the default handler's.
TEST(GameModClientData, ClientMessagesFadeAndResolveOnTheCopy)
{
	NTestSupport::CConsoleScope Con(64);
	TPtr<NWorldTest::CTestWorldClient> spClient = new NWorldTest::CTestWorldClient;
	CWObject_Client* pCopy = spClient->Object_Get(1);
	CGameCD* pCD = CWObject_Quorvel::GetClientData(pCopy);
	const struct
	{
		int m_Tick, m_Msg, m_p0, m_p1;
		uint32 m_StartColor, m_EndColor;
		int m_StartTick, m_Duration;
	} lCases[] = {
		{40, OBJMSG_QGAME_SCREENFADE, 1500, 0, 0x00000000u, 0xFF000000u, 40, 30},
		// Half way through the fade to black: f = 127 of 255.
		{55, OBJMSG_QGAME_SCREENFADE, -500, 0, 0x7E000000u, 0x00000000u, 55, 10},
		{100, OBJMSG_QGAME_SCREENFADEDELAYED, 1000, 5, 0x00000000u, 0xFFFFFFFFu, 105, 20},
		{200, OBJMSG_QGAME_SCREENFADEDELAYED, -250, 3, 0xFFFFFFFFu, 0x00000000u, 203, 5},
	};
	for (const auto& Case : lCases)
	{
		spClient->m_GameTick = Case.m_Tick;
		EXPECT_EQ(CWObject_Quorvel::OnClientMessage(pCopy, spClient, CWObject_Message(Case.m_Msg, Case.m_p0, Case.m_p1)), 1);
		EXPECT_EQ(pCD->m_FadeStartColor.Get(), Case.m_StartColor) << Case.m_Tick;
		EXPECT_EQ(pCD->m_FadeEndColor.Get(), Case.m_EndColor) << Case.m_Tick;
		EXPECT_EQ(pCD->m_FadeStartTick.Get(), Case.m_StartTick) << Case.m_Tick;
		EXPECT_EQ(pCD->m_FadeDuration.Get(), Case.m_Duration) << Case.m_Tick;
	}

	CQuorvel_AnimFileTable Table;
	Table.m_Count = 1;
	Table.m_lFiles[0] = 7;
	pCD->m_AnimFiles = Table;
	const size_t n = Con.m_lLines.size();
	EXPECT_EQ(CWObject_Quorvel::OnClientMessage(pCopy, spClient, CWObject_Message(OBJMSG_QGAME_GETANIMSEQUENCE, 0x105)), 0);
	ASSERT_EQ(Con.m_lLines.size(), n + 1);
	EXPECT_EQ(Con.m_lLines[n], "\xA7" "cf80WARNING: Could not get animation resource 7 (Name slot 0  Handle 0x105)");
	// Own-list handles and slots past the table look nothing up.
	for (int Handle : {12, 0x205, 0x4005})
		EXPECT_EQ(CWObject_Quorvel::OnClientMessage(pCopy, spClient, CWObject_Message(OBJMSG_QGAME_GETANIMSEQUENCE, Handle)), 0)
			<< Handle;
	EXPECT_EQ(Con.m_lLines.size(), n + 1);
	EXPECT_EQ(CWObject_Quorvel::OnClientMessage(pCopy, spClient, CWObject_Message(12345, 1, 2)), 0);
}

// The class's client save and load carry the client data after the copy's own state.
TEST(GameModClientData, ClientSaveAndLoadOfTheCopy)
{
	TPtr<NWorldTest::CTestWorldClient> spClient = new NWorldTest::CTestWorldClient;
	CWObject_Client* pCopy = spClient->Object_Get(1);
	FillSample(*CWObject_Quorvel::GetClientData(pCopy));
	TList_Vector<uint8> lFile;
	{
		spCCFile spFile = CDiskUtil::CreateCCFile(lFile, FILEMODE_WRITE | FILEMODE_BINARY);
		CWObject_Quorvel::OnClientSave(pCopy, spClient, spFile.Get(), nullptr, 0);
		spFile->Close();
	}
	CWObject_Client* pBack = spClient->Object_Get(2);
	spCCFile spIn = CDiskUtil::CreateCCFile(lFile, FILEMODE_READ | FILEMODE_BINARY);
	CWObject_Quorvel::OnClientLoad(pBack, spClient, spIn.Get(), nullptr, 0);
	const CGameCD* pCD = CWObject_Quorvel::GetClientData(pBack);
	EXPECT_EQ(pCD->AnimFileCount(), 2);
	EXPECT_EQ(pCD->AnimFile(1), 0x0304);
	EXPECT_EQ(pCD->m_FadeStartColor.Get(), 0x11223344u);
	EXPECT_EQ(pCD->m_FadeStartTick.Get(), 0x65);
	EXPECT_EQ(pCD->m_SurvivalKills.Get(), 7);
	// Everything written was read back.
	EXPECT_EQ(spIn->Pos(), spIn->Length());
}

// A handle names its slot's animation set and a sequence in it: the sequence, or null
// with the line naming the set's resource, the slot's name and the sequence index; a
// slot whose resource holds no set warns with the whole handle.
TEST(GameModClientData, AHandleGivesItsSetsSequenceOrSaysWhatIsMissing)
{
	NTestSupport::CConsoleScope Con(64);
	CMapData MapData;
	MapData.m_lspResources.Add(spCWResource());
	TPtr<CWRes_Anim> spRc = new CWRes_Anim;
	spRc->m_iClass = WRESOURCE_CLASS_ANIM;
	spRc->m_spAnim = new CXR_Anim_Base;
	for (int i = 0; i < 2; i++)
		spRc->m_spAnim->AddSequence(new CXR_Anim_Sequence);
	MapData.m_lspResources.Add(spCWResource(spRc.Get()));
	CGameCD CD;
	CQuorvel_AnimFileTable Table;
	Table.m_Count = 2;
	Table.m_lFiles[0] = 1;
	Table.m_lFiles[1] = 2; // no such resource
	CD.m_AnimFiles = Table;
	CStr lNames[CQuorvel_AnimFileTable::MAXFILES];
	lNames[0] = "Walk";
	lNames[1] = "Gone";

	EXPECT_EQ(CWObject_Quorvel::GetAnimSequence(&CD, lNames, &MapData, 0x101).Get(), spRc->m_spAnim->m_lspSequences[1].Get());
	EXPECT_TRUE(Con.m_lLines.empty());
	const struct
	{
		int m_Handle;
		const char* m_pLine;
	} lCases[] = {
		{0x105, "Anim resource 1 did not container sequence (Name Walk  Handle 0x5)"},
		{0x201, "\xA7" "cf80WARNING: Could not get animation resource 2 (Name Gone  Handle 0x201)"},
	};
	for (const auto& Case : lCases)
	{
		const size_t n = Con.m_lLines.size();
		EXPECT_EQ(CWObject_Quorvel::GetAnimSequence(&CD, lNames, &MapData, Case.m_Handle).Get(), nullptr);
		ASSERT_EQ(Con.m_lLines.size(), n + 1) << Case.m_Handle;
		EXPECT_EQ(Con.m_lLines[n], Case.m_pLine);
	}
}

namespace
{
// A map data that answers every animation name with one index.
class COneIndexMapData : public CMapData
{
public:
	int m_Index = 0;
	int m_nAsked = 0;
	int GetResourceIndex_Anim(const char*) override
	{
		m_nAsked++;
		return m_Index;
	}
};
} // namespace

// The table keeps 16-bit resource indices: 0xFFFF is stored, one more is refused with
// its warning and leaves the table; a negative sequence index names nothing and looks
// nothing up.
TEST(GameModClientData, AnAnimResourceIndexMustFitSixteenBits)
{
	NTestSupport::CConsoleScope Con(64);
	CGameCD CD;
	CStr lNames[CQuorvel_AnimFileTable::MAXFILES];
	COneIndexMapData MapData;
	MapData.m_Index = 0x10000;
	EXPECT_EQ(CWObject_Quorvel::ResolveAnimHandle(&CD, lNames, &MapData, "Huge:1"), -1);
	EXPECT_TRUE(Con.Has("\xA7" "cf80WARNING: Animation resource 65536 of Huge does not fit the 16-bit animation table."));
	EXPECT_EQ(CD.AnimFileCount(), 0);
	MapData.m_Index = 0xFFFF;
	EXPECT_EQ(CWObject_Quorvel::ResolveAnimHandle(&CD, lNames, &MapData, "Huge:1"), 257);
	EXPECT_EQ(CD.AnimFile(0), 0xFFFF);
	const int nAsked = MapData.m_nAsked;
	EXPECT_EQ(CWObject_Quorvel::ResolveAnimHandle(&CD, lNames, &MapData, "Other:-1"), -1);
	EXPECT_EQ(MapData.m_nAsked, nAsked);
	EXPECT_EQ(CD.AnimFileCount(), 1);
}

// A fade of no length shows its end colour from its start tick on; a length that is
// negative or no number counts as none.
TEST(GameModClientData, AFadeOfNoLengthCutsAtItsStart)
{
	for (fp32 Seconds : {0.0f, -2.0f, std::nanf("")})
	{
		CGameCD CD;
		CWObject_Quorvel::StartFade(&CD, 50, CPixel32(0xFF000000u), Seconds, 0);
		EXPECT_EQ(CD.m_FadeDuration.Get(), 0) << Seconds;
		EXPECT_EQ(uint32(CWObject_Quorvel::GetFadeColor(&CD, 49.0f)), 0x00000000u) << Seconds;
		EXPECT_EQ(uint32(CWObject_Quorvel::GetFadeColor(&CD, 50.0f)), 0xFF000000u) << Seconds;
		EXPECT_EQ(uint32(CWObject_Quorvel::GetFadeColor(&CD, 51.0f)), 0xFF000000u) << Seconds;
	}
	EXPECT_EQ(uint32(CWObject_Quorvel::GetFadeColor(nullptr, 1.0f)), 0u);
}

// No object, no client data: the request is refused with the class's exception.
TEST(GameModClientData, NoObjectGivesNoClientData)
{
	std::string Message;
	EXPECT_EQ(NTestSupport::FunctionOf([] { CWObject_Quorvel::GetClientData(nullptr); }, &Message),
		"::CWObject_Quorvel::GetClientData");
	EXPECT_EQ(Message, "Unable to create client objects.");
}
