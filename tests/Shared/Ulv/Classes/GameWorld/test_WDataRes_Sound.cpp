// Sound, wave and dialogue resources: descriptions found in the wave containers,
// descriptions built from a wave name, precaching, dialogue chains with their
// inherited lines, the dialogue file written and read back, its faults, and the
// subtitle drawing.
#include "WDataResTestSupport.h"

#include "MRC_Util2D.h"
#include "Shared/Ulv/MSystem/Sound/WaveSupport.h"
#include "Sound/MWaveContainer.h"
#include "TestFont.h"
#include "WDataRes_Sound.h"

using namespace NWDataResTest;
using NTestSupport::MessageOf;

namespace
{
// Follows names to sounds and text in three steps: sound and wave descriptions, dialogue chains,
// and the drawing of a dialogue line as a subtitle. The sound tests search containers added to the
// world data, where the order of adding decides which description wins. The dialogue tests write
// small files that inherit from each other and check which lines count as own, since only those
// are written out again. The subtitle tests need no resources and record the draws of a single
// glyph.
class SoundRes : public ResWorld
{
public:
	NWaveTest::CWaveContextScope m_WC{256};
	spCWaveContainer_Plain m_spA, m_spB;

	// Container A: waves Step1, Step2 and the description Boom (Step1); container B:
	// wave Other and the descriptions Boom and Bang (Other).
	void SetUp() override
	{
		ResWorld::SetUp();
		m_spA = new CWaveContainer_Plain;
		m_spA->AddWaveTable(NWaveTest::Ramp16(64, 1, 22050), "Step1");
		m_spA->AddWaveTable(NWaveTest::Ramp16(64, 1, 22050), "Step2");
		// The 0 is a wave index inside the container itself: here it means Step1, and in B it
		// means Other.
		AddDesc(m_spA, "Boom", {0});
		m_spB = new CWaveContainer_Plain;
		m_spB->AddWaveTable(NWaveTest::Ramp16(64, 1, 22050), "Other");
		AddDesc(m_spB, "Boom", {0});
		AddDesc(m_spB, "Bang", {0});
		// A has to go in first. Both containers have a Boom, and the search takes the first match.
		m_spWData->m_lspWaveContainers.Add(m_spA);
		m_spWData->m_lspWaveContainers.Add(m_spB);
	}
	void TearDown() override
	{
		m_spWData->m_lspWaveContainers.Clear();
		ResWorld::TearDown();
		m_spA = nullptr;
		m_spB = nullptr;
	}
	static void AddDesc(CWaveContainer_Plain* _pWC, const char* _pName, std::initializer_list<int> _liWaves)
	{
		CSC_SFXDesc Desc;
		Desc.SetMode(SFXDESC_MODE_NORMAL);
		for (int i : _liWaves)
			Desc.AddWave(i);
		Desc.m_Pitch = 32;
		_pWC->AddSFXDesc(Desc);
		_pWC->GetSFXDesc(_pWC->GetSFXCount() - 1)->m_Name = _pName;
	}
	// A sound answers a description that belongs to a container, a wave one that is part of the
	// resource and valid only as long as it. Null covers both a name without a resource and a
	// sound without a description.
	CSC_SFXDesc* Loaded(const char* _pName)
	{
		const int iRc = Index(_pName);
		m_spWData->Resource_loadWait(iRc);
		CWResource* pRc = m_spWData->GetResource(iRc);
		if (CWRes_Sound* pSound = dynamic_cast<CWRes_Sound*>(pRc))
			return pSound->GetSFXDesc();
		CWRes_Wave* pWave = dynamic_cast<CWRes_Wave*>(pRc);
		return pWave ? &pWave->m_Desc : nullptr;
	}
};
} // namespace

TEST_F(SoundRes, ASoundIsTheFirstContainersDescriptionOfItsName)
{
	EXPECT_EQ(Loaded("SND:Boom"), m_spA->GetSFXDesc(0));
	EXPECT_EQ(Loaded("SND:bang"), m_spB->GetSFXDesc(1));
	EXPECT_EQ(m_spMapData->GetResource_SoundDesc(m_spMapData->GetResourceIndex_Sound("Bang")), m_spB->GetSFXDesc(1));

	// An unknown name: one warning however often it is used, and no description.
	EXPECT_EQ(Loaded("SND:Nope"), nullptr);
	m_spWData->Resource_loadWait(Index("SND:Nope"));
	const int iMap = m_spMapData->GetResourceIndex_Sound("Nope");
	EXPECT_EQ(m_spMapData->GetResource_SoundDesc(iMap), nullptr);
	EXPECT_EQ(ConsoleCount(g_Warning + "Undefined sound: SND:Nope"), 1);
	EXPECT_EQ(m_spMapData->GetResource_SoundDesc(0), nullptr);
}

TEST_F(SoundRes, AWaveResourceBuildsItsDescriptionFromTheName)
{
	// Defaults.
	CSC_SFXDesc* pPlain = Loaded("WAV:$Step1");
	ASSERT_NE(pPlain, nullptr);
	EXPECT_EQ(pPlain->GetPriority(), 10);
	EXPECT_EQ(pPlain->GetAttnMinDist(), 64.0f);
	EXPECT_EQ(pPlain->GetAttnMaxDist(), 512.0f);
	EXPECT_EQ(pPlain->m_Pitch, 32);
	EXPECT_EQ(pPlain->m_Volume, 255);
	EXPECT_EQ(pPlain->m_pWaveContainer, m_spA.Get());
	// The name is "autosfx" and eight hex digits, 15 characters in all. The digits are a running
	// number, so the next description built is expected to carry the value one higher.
	const std::string First = pPlain->m_Name.Str();
	ASSERT_EQ(First.size(), 15u);
	ASSERT_EQ(First.compare(0, 7, "autosfx"), 0);

	// Ranges, pitch limit, distances in units of 16; unknown names are left out.
	CSC_SFXDesc* pDesc = Loaded("WAV:$Step2;Nope;Step1:50-100,500,160,1024");
	ASSERT_NE(pDesc, nullptr);
	EXPECT_EQ(pDesc->m_Name, CStr("autosfx%.8x", std::stoi(First.substr(7), nullptr, 16) + 1));
	// 50-100 means a base of 50 percent and a span of 50 percent on top: 255 * 50 / 100 is 127.5,
	// cut to 127 for both. A pitch of 500 percent would be 32 * 5 = 160 and is held at 128.
	EXPECT_EQ(pDesc->m_Volume, 127);
	EXPECT_EQ(pDesc->m_VolumeRandAmp, 127);
	EXPECT_EQ(pDesc->m_Pitch, 128);
	EXPECT_EQ(pDesc->m_PitchRandAmp, 0);
	// The distances sit in 12-bit fields starting at bits 2 and 14: 160 / 16 = 10 and 1024 / 16 =
	// 64.
	EXPECT_EQ((pDesc->m_Params >> 2) & 0xFFF, 10u);
	EXPECT_EQ((pDesc->m_Params >> 14) & 0xFFF, 64u);
	ASSERT_EQ(pDesc->GetMode(), SFXDESC_MODE_NORMAL);
	EXPECT_EQ(pDesc->GetNormalParams()->m_liWaves.Len(), 2);
	// The order follows the name and not the container: Step2 is wave 1 and Step1 is wave 0, with
	// Nope dropped between them.
	EXPECT_EQ(pDesc->GetNormalParams()->m_liWaves[0], 1);
	EXPECT_EQ(pDesc->GetNormalParams()->m_liWaves[1], 0);
	// Percentages past the byte give the byte's limit.
	EXPECT_EQ(Loaded("WAV:$Step1:400-2000000000")->m_Volume, 255);
	EXPECT_EQ(Loaded("WAV:$Step1:400-2000000000")->m_VolumeRandAmp, 255);

	// A first name no container knows: an empty description, no warning.
	const size_t nLines = Console().size();
	// Step1 is known, but it does not help: an unknown first name is enough to leave the
	// description empty.
	CSC_SFXDesc* pEmpty = Loaded("WAV:$Nope;Step1");
	ASSERT_NE(pEmpty, nullptr);
	EXPECT_EQ(pEmpty->GetMode(), SFXDESC_MODE_NONE);
	EXPECT_EQ(pEmpty->m_Name, CStr());
	EXPECT_EQ(Console().size(), nLines);

	// A pitch that becomes 0 warns on every request.
	const int iMap = m_spMapData->GetResourceIndex_Sound("$Step1:100,3");
	// 3 percent of the pitch 32 is 0.96, which is cut to 0. Unlike the unknown sound, which warns
	// once, this failure is reported again for the second request.
	EXPECT_EQ(m_spMapData->GetResource_SoundDesc(iMap), nullptr);
	EXPECT_EQ(m_spMapData->GetResource_SoundDesc(iMap), nullptr);
	EXPECT_EQ(ConsoleCount(g_Warning + "Wave resource has pitch of 0, 'WAV:$Step1:100,3'"), 2);
}

TEST_F(SoundRes, PrecachingMarksTheWavesUsed)
{
	m_spWData->Resource_Precache(Index("SND:Boom"), nullptr);
	m_spWData->Resource_Precache(Index("WAV:$Step2"), nullptr);
	EXPECT_EQ(m_WC->GetWaveIDFlag(m_spA->GetWaveID(0)) & 1, 1);
	EXPECT_EQ(m_WC->GetWaveIDFlag(m_spA->GetWaveID(1)) & 1, 1);
	// B has a Boom too, made of this wave. Its clear bit shows that the precache went to the
	// description in A.
	EXPECT_EQ(m_WC->GetWaveIDFlag(m_spB->GetWaveID(0)) & 1, 0);

	// Without a wave context the waves stay as they are, with a warning.
	NTestSupport::CPutAside Aside("SYSTEM.WAVECONTEXT");
	m_spWData->Resource_Precache(Index("SND:Bang"), nullptr);
	EXPECT_EQ(ConsoleCount(g_Warning + "(CWRes_Sound::OnLoad) Exception while initializing sound SND:Bang"), 1);
	EXPECT_EQ(m_WC->GetWaveIDFlag(m_spB->GetWaveID(0)) & 1, 0);
}

// ---------------------------------------------------------------------------------
// Dialogues
// ---------------------------------------------------------------------------------
namespace
{
class DialogueRes : public ResWorld
{
public:
	// Grand: lines 1 to 3; Parent changes 2 and adds 4; Child changes 3 and adds 5.
	void SetUp() override
	{
		ResWorld::SetUp();
		Write("DIALOGUES/Grand.XRG", "*DIALOGUE \"\"\n{\n*1 { *TEXT \"One\" }\n*2 { *TEXT \"Two\" }\n*3 { *TEXT \"Three\" }\n}\n");
		Write("DIALOGUES/Parent.XRG",
			"*DIALOGUE Grand\n{\n*2 { *TEXT \"Two again\" }\n*4 { *TEXT \"Four\" *SOUND Snd_Four *COLOR 0xFFFFFF }\n}\n");
		Write("DIALOGUES/Child.XRG",
			"*DIALOGUE Parent\n{\n*3 { *TEXT \"Three again\" *SUBTITLEDURATION 2.25 *PLACEMENT 2 *SIZE 30 *FLAGS 5 }\n"
			"*5 { *TEXT \"Five\" *COLOR 0x204080 }\n*6 Snd_Six\n}\n");
	}
	CWRes_Dialogue* Dialogue(const char* _pName) { return As<CWRes_Dialogue>(_pName); }
};
} // namespace

TEST_F(DialogueRes, AChainMarksTheUnchangedLinesInherited)
{
	CWRes_Dialogue* pDlg = Dialogue("DLG:Child");
	ASSERT_NE(pDlg, nullptr);
	EXPECT_EQ(pDlg->m_ParentName, CStr("Parent"));
	ASSERT_EQ(pDlg->GetNumItems(), 7);
	EXPECT_EQ(pDlg->GetItem(7), nullptr);
	EXPECT_EQ(pDlg->GetItem(-1), nullptr);
	struct CLine
	{
		const char* m_pText;
		int m_bInherited;
	};
	const CLine lExpected[] = {{"", 1}, {"One", 1}, {"Two again", 1}, {"Three again", 0}, {"Four", 1}, {"Five", 0}, {"", 0}};
	for (int i = 0; i < 7; i++)
	{
		EXPECT_EQ(pDlg->GetItem(i)->m_Text, CStr(lExpected[i].m_pText)) << i;
		EXPECT_EQ(pDlg->GetItem(i)->m_bInherited, lExpected[i].m_bInherited) << i;
	}
	// The keys of a line; COLOR is stored at half intensity, a line without one reads
	// as full white at half intensity.
	const CDialogueItem* p3 = pDlg->GetItem(3);
	EXPECT_FLOAT_EQ(p3->m_SubtitleDuration, 2.25f);
	EXPECT_EQ(p3->m_Placement, 2);
	EXPECT_EQ(p3->m_Size, 30);
	EXPECT_EQ(p3->m_Flags, 5);
	EXPECT_EQ(p3->m_Color, 0x7F7F7Fu);
	EXPECT_EQ(pDlg->GetItem(4)->m_Color, 0x7F7F7Fu);
	EXPECT_EQ(pDlg->GetItem(5)->m_Color, 0x102040u);
	EXPECT_EQ(pDlg->GetItem(0)->m_Color, 0x808080u);
	// A sound-only line keeps the defaults; its sound is a resource of the manager.
	CDialogueItem* p6 = pDlg->GetItem(6);
	EXPECT_EQ(p6->m_SoundName, CStr("snd_six"));
	EXPECT_FLOAT_EQ(p6->m_SubtitleDuration, 3.5f);
	EXPECT_EQ(p6->m_Size, 22);
	EXPECT_STREQ(m_spWData->GetResourceName(p6->m_iSound), "SND:Snd_Six");
	EXPECT_EQ(pDlg->GetItem(4)->m_SoundName, CStr("snd_four"));

	// Registering the sounds puts them in the mapping.
	EXPECT_EQ(pDlg->RegisterSounds(m_spMapData), 7);
	EXPECT_NE(m_spMapData->GetResourceIndex("SND:Snd_Six", WRESOURCE_CLASS_SOUND), 0);
	// This is an index into the mapping, whereas m_iSound is an index in the manager. The two must
	// not be exchanged.
	EXPECT_EQ(p6->GetSoundIndex(m_spMapData), m_spMapData->GetResourceIndex("SND:Snd_Six", WRESOURCE_CLASS_SOUND));
	EXPECT_EQ(pDlg->GetItem(1)->GetSoundIndex(m_spMapData), 0);
	EXPECT_EQ(m_spMapData->GetResource_Dialogue(m_spMapData->GetResourceIndex_Dialogue("Child")), pDlg);
}

TEST_F(DialogueRes, WriteKeepsOnlyTheOwnLinesAndReadsBack)
{
	CWRes_Dialogue* pDlg = Dialogue("DLG:Child");
	ASSERT_NE(pDlg, nullptr);
	// A line set anew with the same text, sound and duration stays inherited.
	CDialogueItem Same = *pDlg->GetItem(1);
	// Colour is not among the things compared, so this change does not turn the line into an own
	// one, and Write leaves the line out.
	Same.m_Color = 0x010101;
	pDlg->SetItem(1, Same);
	EXPECT_EQ(pDlg->GetItem(1)->m_bInherited, 1);
	pDlg->SetItem(-3, Same);
	const std::string Path = m_Data + "DIALOGUES/Written.XRG";
	pDlg->Write(Path.c_str());

	spCRegistry spReg = new CRegistry_Dynamic;
	spReg->XRG_Read(Path.c_str(), true);
	ASSERT_EQ(spReg->GetNumChildren(), 1);
	const CRegistry* pTop = spReg->GetChild(0);
	EXPECT_EQ(pTop->GetThisName(), CStr("DIALOGUE"));
	EXPECT_EQ(pTop->GetThisValue(), CStr("Parent"));
	ASSERT_EQ(pTop->GetNumChildren(), 3);
	const CRegistry* p3 = pTop->FindChild("3");
	ASSERT_NE(p3, nullptr);
	EXPECT_EQ(p3->GetValue("SUBTITLEDURATION"), CStr("2.25"));
	// The colour is doubled again on writing. 0x7F becomes 0xFE, as the lowest bit was lost in the
	// halving, while even channels such as those of 0x204080 come back exactly. 0xFF and 0xFE both
	// halve to 0x7F, so further rounds change nothing.
	EXPECT_EQ(p3->GetValue("COLOR"), CStr("0xfefefe"));
	EXPECT_EQ(p3->GetValue("PLACEMENT"), CStr("2"));
	EXPECT_EQ(p3->GetValue("SIZE"), CStr("30"));
	EXPECT_EQ(p3->GetValue("FLAGS"), CStr("5"));
	EXPECT_EQ(p3->FindChild("SOUND"), nullptr);
	EXPECT_EQ(pTop->FindChild("5")->GetValue("COLOR"), CStr("0x204080"));
	const CRegistry* p6 = pTop->FindChild("6");
	ASSERT_NE(p6, nullptr);
	EXPECT_EQ(p6->GetThisValue(), CStr("snd_six"));
	EXPECT_EQ(p6->GetNumChildren(), 0);

	// The engine's reader takes the written dialogue as the child it came from.
	CWRes_Dialogue* pBack = Dialogue("DLG:Written");
	ASSERT_NE(pBack, nullptr);
	ASSERT_EQ(pBack->GetNumItems(), pDlg->GetNumItems());
	for (int i = 0; i < pDlg->GetNumItems(); i++)
	{
		EXPECT_EQ(pBack->GetItem(i)->m_Text, pDlg->GetItem(i)->m_Text) << i;
		EXPECT_EQ(pBack->GetItem(i)->m_SoundName, pDlg->GetItem(i)->m_SoundName) << i;
		EXPECT_EQ(pBack->GetItem(i)->m_bInherited, pDlg->GetItem(i)->m_bInherited) << i;
	}
	EXPECT_EQ(pBack->GetItem(5)->m_Color, 0x102040u);
}

TEST_F(DialogueRes, BadDialoguesAreRefused)
{
	// 512 is the last index allowed. As items count from 0, the dialogue then has 513 of them.
	Write("DIALOGUES/Top.XRG", "*DIALOGUE\n{\n*512 { *TEXT \"Last\" }\n}\n");
	Write("DIALOGUES/Past.XRG", "*DIALOGUE\n{\n*513 { *TEXT \"Past\" }\n}\n");
	Write("DIALOGUES/Below.XRG", "*DIALOGUE\n{\n*-1 { *TEXT \"Below\" }\n}\n");
	// 7 and 07 are different keys but the same number, and duplicates are found by number.
	Write("DIALOGUES/Twice.XRG", "*DIALOGUE\n{\n*7 { *TEXT \"a\" }\n*07 { *TEXT \"b\" }\n}\n");
	Write("DIALOGUES/Other.XRG", "*NOTADIALOGUE\n{\n*1 { *TEXT \"a\" }\n}\n");
	Write("DIALOGUES/Orphan.XRG", "*DIALOGUE Lost\n{\n*1 { *TEXT \"a\" }\n}\n");
	Write("DIALOGUES/Loop.XRG", "*DIALOGUE Loop\n{\n*1 { *TEXT \"a\" }\n}\n");
	ASSERT_NE(Dialogue("DLG:Top"), nullptr);
	EXPECT_EQ(Dialogue("DLG:Top")->GetNumItems(), 513);
	TPtr<CWRes_Dialogue> spRc;
	EXPECT_EQ(CreateError(spRc, "DLG:Past", WRESOURCE_CLASS_DIALOGUE), "Dialogue Past contained and invalid index (513)");
	EXPECT_EQ(CreateError(spRc, "DLG:Below", WRESOURCE_CLASS_DIALOGUE), "Dialogue Below contained and invalid index (-1)");
	EXPECT_EQ(CreateError(spRc, "DLG:Twice", WRESOURCE_CLASS_DIALOGUE),
		"Dialogue Twice contained more than one item with index 7");

	EXPECT_EQ(Index("DLG:Nope"), 0);
	EXPECT_EQ(ConsoleCount(g_Warning + "Dialogue " + m_Data + "DIALOGUES\\Nope.XRG does not exist"), 1);
	EXPECT_EQ(Index("DLG:Other"), 0);
	EXPECT_EQ(ConsoleCount(g_Warning + "File " + m_Data + "DIALOGUES\\Other.XRG is an invalid Dialogue"), 1);
	// A missing parent refuses the whole dialogue, whereas one that names itself as parent is
	// still made.
	EXPECT_EQ(Index("DLG:Orphan"), 0);
	EXPECT_EQ(Index("DLG:"), 0);
	// A dialogue that inherits from itself ends its chain there.
	ASSERT_NE(Dialogue("DLG:Loop"), nullptr);
	EXPECT_EQ(Dialogue("DLG:Loop")->GetItem(1)->m_bInherited, 0);
	EXPECT_EQ(ConsoleCount(g_Warning + "Dialogue Loop inherits from itself through Loop"), 1);
}

TEST_F(DialogueRes, EveryTruncationOfADialogueIsRefusedOrReads)
{
	const std::string Full = "*DIALOGUE \"\"\n{\n*1 { *TEXT \"One\" *SUBTITLEDURATION 2 *COLOR 0x808080 }\n*2 Snd_Two\n"
							 "*3 { *TEXT \"Three\" *SOUND Snd_Three *PLACEMENT 1 }\n}\n";
	for (size_t n = 0; n <= Full.size(); n++)
	{
		Write("DIALOGUES/Cut.XRG", Full.substr(0, n));
		TPtr<CWRes_Dialogue> spRc;
		bool bCreated = false;
		const std::string Error = CreateError(spRc, "DLG:Cut", WRESOURCE_CLASS_DIALOGUE, &bCreated);
		if (Error.empty() && bCreated)
		{
			// The highest line in the full text is 3, so no cut may give more than the four items
			// 0 to 3.
			EXPECT_LE(spRc->GetNumItems(), 4) << n;
		}
	}
	TPtr<CWRes_Dialogue> spRc;
	bool bCreated = false;
	Write("DIALOGUES/Cut.XRG", Full);
	EXPECT_EQ(CreateError(spRc, "DLG:Cut", WRESOURCE_CLASS_DIALOGUE, &bCreated), "");
	EXPECT_TRUE(bCreated);
	EXPECT_EQ(spRc->GetNumItems(), 4);
}

// ---------------------------------------------------------------------------------
// Subtitles
// ---------------------------------------------------------------------------------
namespace
{
class Subtitle : public ::testing::Test
{
public:
	NTestSupport::CRenderEnv m_Env;
	NTestSupport::CSurfaceContextScope m_SC;
	NTestSupport::CRecordingRC m_RC;
	CRC_Viewport m_VP;
	spCRC_Util2D m_spU;
	spCRC_Font m_spFont = NTestSupport::MakeTestFont(10);

	void SetUp() override
	{
		m_RC.Create(nullptr, nullptr);
		m_VP.SetView(CClipRect(0, 0, 640, 480), CRct(0, 0, 640, 480));
		m_spU = new CRC_Util2D;
	}
	struct CDraw
	{
		int m_x, m_y;
		uint32 m_Color;
	};
	// The glyph draws of one Render, in order.
	std::vector<CDraw> Render(int _Placement, bool _bLower, fp32 _Fade)
	{
		CDialogueItem Item;
		Item.m_Text = "H";
		Item.m_Color = 0x102030;
		Item.m_Placement = int8(_Placement);
		m_spU->Begin(&m_RC, &m_VP, nullptr);
		// Drops whatever Begin recorded, so that the draws counted belong to the item.
		m_RC.ClearCalls();
		Item.Render(m_spU, m_spFont, _Fade, _bLower);
		std::vector<CDraw> l;
		// The recorded vertices have the 2D transform applied. Taking off its translation and
		// dividing by its scale gives pixels again, and rounding removes the float error. T refers
		// to the transform in use, so it is read before End.
		const CMat4Dfp32& T = *m_spU->GetTransform();
		for (const NTestSupport::CRCCall& c : m_RC.Calls("Render_IndexedTriangles"))
			l.push_back({int(std::lround((c.m_lV[0].k[0] - T.k[3][0]) / T.k[0][0])),
				int(std::lround((c.m_lV[0].k[1] - T.k[3][1]) / T.k[1][1])), c.m_lCol.empty() ? 0u : c.m_lCol[0]});
		m_spU->End();
		return l;
	}
};
} // namespace

TEST_F(Subtitle, NineCopiesAtThePlacementWithTheFadesAlpha)
{
	const std::vector<CDraw> lLower = Render(0, true, 0.5f);
	ASSERT_EQ(lLower.size(), 9u);
	// The last copy is the line itself at (40, y); the others surround it.
	const int x0 = lLower[8].m_x - 40, y0 = lLower[8].m_y - 416;
	// x0 and y0 are the offset of the glyph from the text position, worked out on the footing that
	// the last copy stands at (40, 416). The heights further down are measured from the same y0.
	std::vector<std::pair<int, int>> lAround;
	for (int i = 0; i < 8; i++)
	{
		lAround.push_back({lLower[size_t(i)].m_x - x0, lLower[size_t(i)].m_y - y0});
		EXPECT_EQ(lLower[size_t(i)].m_Color, 0x80000000u) << i;
	}
	// The copies go column by column, x from 39 to 41 and y from 415 to 417, leaving out the
	// centre, which is drawn last and so lies on top.
	EXPECT_EQ(lAround, (std::vector<std::pair<int, int>>{{39, 415}, {39, 416}, {39, 417}, {40, 415}, {40, 417}, {41, 415},
						   {41, 416}, {41, 417}}));
	EXPECT_EQ(lLower[8].m_Color, 0x80102030u);

	struct CCase
	{
		int m_Placement;
		bool m_bLower;
		int m_y;
	};
	// Placement 0 depends on the lower flag: 416 with it and 346 without, which is 70 pixels
	// higher. Placement 7 ends up at height 0.
	for (const CCase& c : {CCase{0, false, 346}, CCase{1, true, 221}, CCase{2, false, 10}, CCase{7, true, 0}})
	{
		const std::vector<CDraw> l = Render(c.m_Placement, c.m_bLower, 1.0f);
		ASSERT_EQ(l.size(), 9u) << c.m_Placement;
		EXPECT_EQ(l[8].m_y - y0, c.m_y) << c.m_Placement;
		EXPECT_EQ(l[8].m_Color, 0xFF102030u);
	}
	EXPECT_EQ(Render(0, true, 0.0f)[8].m_Color, 0x00102030u);
}
