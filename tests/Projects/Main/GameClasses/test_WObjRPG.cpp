// The RPG world objects: use and talk, dialogue lines and subtitles, save records,
// and the RPG model object's keys, refresh and messages.
#include "GameClassesTestSupport.h"

#include "WDataRes_Models.h"
#include "WDataRes_Sound.h"
#include "WObj_RPG.h"

using namespace NGameClassesTest;
using NTestSupport::WrittenBytes;

// Keeps the messages it gets.
class CWObject_TalkProbe : public CWObject
{
	MRTC_DECLARE_WOBJECT;

public:
	std::vector<CWObject_Message> m_lMessages;
	mint OnMessage(const CWObject_Message& _Msg) override
	{
		m_lMessages.push_back(_Msg);
		return 0;
	}
};
MRTC_IMPLEMENT_DYNAMIC_WOBJECT(CWObject_TalkProbe, CWObject);

namespace
{
// A dialogue whose lines speak the map sound index they are given.
class CTestLine : public CDialogueItem
{
public:
	int m_iMapSound = 0;
	int GetSoundIndex(CMapData*) override { return m_iMapSound; }
};

class CTestDialogue : public CWRes_Dialogue
{
public:
	std::vector<CTestLine> m_lLines;
	int IsLoaded() override { return 1; }
	int GetNumItems() override { return int(m_lLines.size()); }
	CDialogueItem* GetItem(int _i) override
	{
		return (_i >= 0 && _i < int(m_lLines.size())) ? &m_lLines[size_t(_i)] : nullptr;
	}
};

// A system whose options hold "SUBTITLES", registered as "SYSTEM" for a scope in place
// of the fixture's.
class CSubtitleSystem : public NTestSupport::CTestSystem
{
public:
	spCRegistry m_spOptions = new CRegistry_Dynamic;
	CRegistry* GetOptions(bool) override { return m_spOptions; }
};

class WObjRPG : public RPGWorld
{
public:
	CTestDialogue* m_pDialogue = nullptr;
	int m_iDialogue = 0;

	void SetUp() override
	{
		RPGWorld::SetUp();
		TPtr<CTestDialogue> spDialogue = new CTestDialogue;
		spDialogue->m_iClass = WRESOURCE_CLASS_DIALOGUE;
		spDialogue->m_lLines.resize(4);
		spDialogue->m_lLines[1].m_Text = "Hello";
		spDialogue->m_lLines[1].m_iMapSound = 7;
		spDialogue->m_lLines[1].m_SubtitleDuration = -1.0f;
		spDialogue->m_lLines[2].m_iMapSound = 8; // no text
		spDialogue->m_lLines[3].m_Text = "Bye";
		spDialogue->m_lLines[3].m_SubtitleDuration = 3.0f;
		m_pDialogue = spDialogue;
		m_iDialogue = m_spMapData->m_lspResources.Add(spCWResource(spDialogue.Get()));
	}
	CWObject_RPG* NewRPG(const char* _pName = "Statue")
	{
		CWObject_RPG* pObj = dynamic_cast<CWObject_RPG*>(NewObject("RPG"));
		S()->Object_SetName(pObj->m_iObject, _pName);
		pObj->m_TemplateName = "StatueTemplate";
		return pObj;
	}
	mint Use(CWObject_RPG* _pObj, int _iUser, fp32 _Distance)
	{
		CRPG_UseRecord Record = {{0, 0, 0}, _Distance};
		CWObject_Message Msg(OBJMSG_RPG_USE, 0, 0, int16(_iUser));
		Msg.m_pParam0 = &Record;
		return _pObj->OnMessage(Msg);
	}
};
} // namespace

TEST_F(WObjRPG, UseInvitesAPlayerToTalk)
{
	CWObject_RPG* pObj = NewRPG();
	pObj->m_Data[CWObject_RPG::DATA_DIALOGUE] = m_iDialogue;
	CWObject_TalkProbe* pPlayer = static_cast<CWObject_TalkProbe*>(NewObject("TalkProbe"));
	pPlayer->m_PhysState.m_ObjectFlags |= OBJECT_FLAGS_PLAYER;
	CWObject_TalkProbe* pOther = static_cast<CWObject_TalkProbe*>(NewObject("TalkProbe"));

	EXPECT_EQ(Use(pObj, pPlayer->m_iObject, 127.9f), 1);
	ASSERT_EQ(pPlayer->m_lMessages.size(), 1u);
	EXPECT_EQ(pPlayer->m_lMessages[0].m_Msg, 0x2006);
	EXPECT_EQ(pPlayer->m_lMessages[0].m_Param0, m_iDialogue);
	EXPECT_EQ(pPlayer->m_lMessages[0].m_iSender, pObj->m_iObject);
	EXPECT_EQ(Use(pObj, pPlayer->m_iObject, 128.0f), 1);
	EXPECT_EQ(Use(pObj, pOther->m_iObject, 10.0f), 1);
	EXPECT_EQ(pPlayer->m_lMessages.size(), 1u);
	EXPECT_TRUE(pOther->m_lMessages.empty());
	// A use message without the record's address (a scripted one) sends nothing.
	EXPECT_EQ(pObj->OnMessage(CWObject_Message(OBJMSG_RPG_USE, 100, 0, int16(pPlayer->m_iObject))), 1);
	EXPECT_EQ(pPlayer->m_lMessages.size(), 1u);
	// Without a dialogue there is nothing to talk about.
	pObj->m_Data[CWObject_RPG::DATA_DIALOGUE] = 0;
	EXPECT_EQ(Use(pObj, pPlayer->m_iObject, 1.0f), 1);
	EXPECT_EQ(pPlayer->m_lMessages.size(), 1u);
}

TEST_F(WObjRPG, DialogueLines)
{
	CWObject_RPG* pObj = NewRPG();
	// No dialogue set.
	std::vector<std::string> lLines = ConsoleOf([&] {
		EXPECT_EQ(pObj->OnMessage(CWObject_Message(OBJMSG_RPG_STARTDIALOGUE, 1)), 0);
	});
	EXPECT_EQ(lLines, (std::vector<std::string> {
						  "Dialogue id 1 does not exist or no dialogue has been set (Statue, StatueTemplate)"}));
	pObj->m_Data[CWObject_RPG::DATA_DIALOGUE] = m_iDialogue;
	lLines = ConsoleOf([&] { EXPECT_FALSE(pObj->StartDialogue(9)); });
	EXPECT_EQ(lLines.size(), 1u);

	// A line with text plays and becomes current, at the server's tick.
	S()->m_GameTick = 40;
	S()->m_lCalls.clear();
	pObj->m_DirtyMask = 0;
	EXPECT_EQ(pObj->OnMessage(CWObject_Message(OBJMSG_RPG_STARTDIALOGUE, 1)), 1);
	ASSERT_EQ(S()->m_lCalls.size(), 1u);
	EXPECT_EQ(S()->m_lCalls[0].rfind("Sound 7 ", 0), 0u);
	EXPECT_EQ(pObj->m_Data[CWObject_RPG::DATA_DIALOGUE_ID], 1);
	EXPECT_EQ(pObj->m_Data[CWObject_RPG::DATA_DIALOGUE_START], 40);
	EXPECT_TRUE(pObj->m_DirtyMask & CWO_DIRTYMASK_DATA);
	// A line without text plays its speech and keeps the current id.
	S()->m_GameTick = 50;
	EXPECT_TRUE(pObj->StartDialogue(2));
	EXPECT_EQ(S()->m_lCalls.back().rfind("Sound 8 ", 0), 0u);
	EXPECT_EQ(pObj->m_Data[CWObject_RPG::DATA_DIALOGUE_ID], 1);
	EXPECT_EQ(pObj->m_Data[CWObject_RPG::DATA_DIALOGUE_START], 40);
	// A line without a sound plays nothing.
	const size_t nCalls = S()->m_lCalls.size();
	EXPECT_TRUE(pObj->StartDialogue(3));
	EXPECT_EQ(S()->m_lCalls.size(), nCalls);

	CStr Text;
	pObj->RPG_GetMouseOverIdentification(Text);
	EXPECT_STREQ(Text.Str(), "Undefined RPG-Object");
}

TEST_F(WObjRPG, SubtitleQuery)
{
	CSubtitleSystem* pSystem = new CSubtitleSystem;
	TPtr<CReferenceCount> spSystem = pSystem;
	MRTC_GetObjectManager()->UnregisterObject(m_System.m_spSystem, "SYSTEM");
	MRTC_GetObjectManager()->RegisterObject(spSystem, "SYSTEM");
	pSystem->m_spOptions->SetKeyi("SUBTITLES", 1);

	TPtr<NWorldTest::CTestWorldClient> spClient = new NWorldTest::CTestWorldClient;
	spClient->m_spMapData = m_spMapData;
	CWObject_Client* pCopy = spClient->Object_Get(1);
	pCopy->m_Data[CWObject_RPG::DATA_DIALOGUE] = m_iDialogue;
	auto Query = [&](int _iLine, int _Start, int _Tick, fp32* _pAge = nullptr) {
		pCopy->m_Data[CWObject_RPG::DATA_DIALOGUE_ID] = _iLine;
		pCopy->m_Data[CWObject_RPG::DATA_DIALOGUE_START] = _Start;
		spClient->m_GameTick = _Tick;
		CWObject_Message Msg(OBJMSG_RPG_GETSUBTITLE);
		Msg.m_pParam0 = _pAge;
		return CWObject_RPG::OnClientMessage(pCopy, spClient, Msg);
	};
	const mint Line1 = mint(m_pDialogue->GetItem(1)), Line3 = mint(m_pDialogue->GetItem(3));
	// Duration -1: shown while current.
	fp32 Age = -1.0f;
	EXPECT_EQ(Query(1, 0, 100000, &Age), Line1);
	EXPECT_EQ(Age, 5000.0f);
	// Duration 3: hidden 60 ticks after its start.
	EXPECT_EQ(Query(3, 100, 159), Line3);
	EXPECT_EQ(Query(3, 100, 160), 0);
	// No current line, no dialogue, or no such line.
	EXPECT_EQ(Query(0, 0, 0), 0);
	EXPECT_EQ(Query(9, 0, 0), 0);
	// Flag bit 0: never; with subtitles off only lines with flag bit 1.
	m_pDialogue->m_lLines[1].m_Flags = 1 | 2;
	EXPECT_EQ(Query(1, 0, 0), 0);
	pSystem->m_spOptions->SetKeyi("SUBTITLES", 0);
	m_pDialogue->m_lLines[1].m_Flags = 0;
	EXPECT_EQ(Query(1, 0, 0), 0);
	m_pDialogue->m_lLines[1].m_Flags = 2;
	EXPECT_EQ(Query(1, 0, 0), Line1);

	MRTC_GetObjectManager()->UnregisterObject(spSystem, "SYSTEM");
	MRTC_GetObjectManager()->RegisterObject(m_System.m_spSystem, "SYSTEM");
	spClient->m_spMapData = nullptr;
}

TEST_F(WObjRPG, SaveRecordIsPhysicalThenRPG)
{
	SetTemplates("*Sword\n{\n\t*RPGCLASS \"Probe\"\n}\n");
	CWObject_RPG* pObj = NewRPG();
	pObj->OnEvalKey(ParseRegistry("*RPGOBJECT \"Sword\"\n")->GetChild(0));
	ASSERT_TRUE(pObj->m_spRPGObject);
	EXPECT_STREQ(pObj->m_spRPGObject->m_Name.Str(), "Sword");
	pObj->m_spRPGObject->SetNumAttribs(1);
	pObj->m_spRPGObject->GetAttrib(0) = CRPG_Attrib(5.0f, 6.0f);
	pObj->m_PhysMass = 75.0f;

	const std::vector<uint8> Bytes = WrittenBytes([&](CCFile* _pFile) { pObj->OnSave(_pFile, m_spMapData); });
	const std::vector<uint8> Physical =
		WrittenBytes([&](CCFile* _pFile) { pObj->CWObject_Physical::OnSave(_pFile, m_spMapData); });
	const std::vector<uint8> RPG = WrittenBytes([&](CCFile* _pFile) { pObj->m_spRPGObject->Write(_pFile); });
	ASSERT_EQ(Bytes.size(), Physical.size() + RPG.size());
	EXPECT_EQ(std::vector<uint8>(Bytes.begin(), Bytes.begin() + std::ptrdiff_t(Physical.size())), Physical);

	CWObject_RPG* pBack = NewRPG("Back");
	{
		CReadFile File(Bytes);
		pBack->OnLoad(File.Get(), m_spMapData);
	}
	ASSERT_TRUE(pBack->m_spRPGObject);
	EXPECT_EQ(DumpOf(pBack->m_spRPGObject), DumpOf(pObj->m_spRPGObject));
	EXPECT_EQ(pBack->m_PhysMass, 75.0f);
	// 0x2007 answers the RPG object's address.
	EXPECT_EQ(pBack->OnMessage(CWObject_Message(OBJMSG_RPG_GETRPGOBJECT)), mint(pBack->m_spRPGObject.Get()));

	// A cut record throws and keeps the object's RPG object.
	CRPG_Object* pKept = pBack->m_spRPGObject;
	CReadFile Cut(std::vector<uint8>(Bytes.begin(), Bytes.end() - 3));
	EXPECT_EQ(NTestSupport::MessageOf([&] { pBack->OnLoad(Cut.Get(), m_spMapData); }).rfind("Invalid RPG object record", 0),
		0u);
	EXPECT_EQ(pBack->m_spRPGObject.Get(), pKept);

	// No RPG object saves the empty record and loads back as none.
	pObj->m_spRPGObject = nullptr;
	const std::vector<uint8> NoRPG = WrittenBytes([&](CCFile* _pFile) { pObj->OnSave(_pFile, m_spMapData); });
	CReadFile File(NoRPG);
	pBack->OnLoad(File.Get(), m_spMapData);
	EXPECT_EQ(pBack->m_spRPGObject, nullptr);
}

// ---------------------------------------------------------------------------------
TEST_F(WObjRPG, ModelRPGKeysAndLife)
{
	// Without an RPG object it removes itself.
	CWObject_Model_RPG* pEmpty = dynamic_cast<CWObject_Model_RPG*>(NewObject("Model_RPG"));
	ASSERT_TRUE(pEmpty);
	const std::vector<std::string> lLines = ConsoleOf([&] { pEmpty->OnFinishEvalKeys(); });
	EXPECT_EQ(lLines, (std::vector<std::string> {"CWObject_Model_RPG::OnFinishEvalKeys, No RPGObject specified"}));
	EXPECT_EQ(S()->m_lCalls.back(), "Destroy " + std::to_string(pEmpty->m_iObject));

	// A world model the world does not have throws (the test resources have every
	// model but those whose name holds "Missing").
	const CStr World = m_spMapData->m_WorldName;
	m_spMapData->m_WorldName = "Missing.XW";
	std::string Message;
	NTestSupport::FunctionOf([&] { pEmpty->OnEvalKey(ParseRegistry("*BSPMODELINDEX 0\n")->GetChild(0)); }, &Message);
	EXPECT_EQ(Message, "Failed to acquire world-model.");
	m_spMapData->m_WorldName = World;

	// One it has is the model and the physics; a refused state is reported.
	const int iModel = m_spMapData->GetResourceIndex_BSPModel("$WORLD:1");
	ASSERT_GT(iModel, 0);
	S()->m_bWorldSolid = true;
	const std::vector<std::string> lRefused =
		ConsoleOf([&] { pEmpty->OnEvalKey(ParseRegistry("*BSPMODELINDEX 1\n")->GetChild(0)); });
	EXPECT_EQ(lRefused, (std::vector<std::string> {"\xA7"
												   "cf80WARNING: Unable to set trigger physics state."}));
	EXPECT_EQ(pEmpty->m_iModel[0], iModel);
	S()->m_bWorldSolid = false;
	pEmpty->OnEvalKey(ParseRegistry("*BSPMODELINDEX 1\n")->GetChild(0));
	EXPECT_EQ(pEmpty->m_PhysState.m_nPrim, 1);
	EXPECT_EQ(pEmpty->m_PhysState.m_Prim[0].m_iPhysModel, iModel);
}

TEST_F(WObjRPG, ModelRPGRunsItsObject)
{
	CWObject_Model_RPG* pObj = dynamic_cast<CWObject_Model_RPG*>(NewObject("Model_RPG"));
	pObj->OnEvalKey(ParseRegistry("*RPGOBJECT \"Probe\"\n{\n\t*ANSWER 12\n}\n")->GetChild(0));
	ASSERT_TRUE(pObj->m_spRPGObject);
	CMat4Dfp32 Mat;
	Mat.Unit();
	Mat.SetRow(3, CVec3Dfp32(1.0f, 2.0f, 3.0f));
	S()->Object_SetPosition_2(pObj->m_iObject, Mat, false);
	Events().clear();
	pObj->OnRefresh();
	EXPECT_EQ(Events(), (std::vector<std::string> {"process 0 " + std::string(CVec3Dfp32(1.0f, 2.0f, 3.0f).GetString().Str()) +
												   " " + std::to_string(pObj->m_iObject)}));
	// The RPG object answers first; a 0 answer goes on to the model.
	EXPECT_EQ(pObj->OnMessage(CWObject_Message(0x4321)), 12);
	static_cast<CRPG_Object_Probe*>(pObj->m_spRPGObject.Get())->m_Answer = 0;
	EXPECT_EQ(pObj->OnMessage(CWObject_Message(0x1012, 5)), 1);
	EXPECT_EQ(pObj->m_Data[3], ~5);

	// Its record is CWObject's, then the RPG object's.
	const std::vector<uint8> Bytes = WrittenBytes([&](CCFile* _pFile) { pObj->OnSave(_pFile, m_spMapData); });
	CWObject_Model_RPG* pBack = dynamic_cast<CWObject_Model_RPG*>(NewObject("Model_RPG"));
	CReadFile File(Bytes);
	pBack->OnLoad(File.Get(), m_spMapData);
	ASSERT_TRUE(pBack->m_spRPGObject);
	EXPECT_STREQ(pBack->m_spRPGObject->m_Name.Str(), "Probe");
	EXPECT_EQ(File->RemainingBytes(), 0);
}

TEST_F(WObjRPG, ClassRecordsAndTemplateInclude)
{
	// The RPG object's own handlers; the rest are its parents'.
	const MRTC_RuntimeClass_WObject& RPG = CWObject_RPG::m_RuntimeClass;
	EXPECT_EQ(RPG.m_pfnOnIncludeTemplate, &CWObject_RPG::OnIncludeTemplate);
	EXPECT_EQ(RPG.m_pfnOnClientMessage, &CWObject_RPG::OnClientMessage);
	EXPECT_EQ(RPG.m_pfnOnClientNetMsg, &CWObject_RPG::OnClientNetMsg);
	EXPECT_EQ(RPG.m_pfnOnClientRender, &CWObject_Model::OnClientRender);
	EXPECT_EQ(RPG.m_pfnOnClientRefresh, &CWObject_Physical::OnClientRefresh);
	const MRTC_RuntimeClass_WObject& Physical = CWObject_Physical::m_RuntimeClass;
	EXPECT_EQ(Physical.m_pfnOnIncludeTemplate, &CWObject_Model::OnIncludeTemplate);
	EXPECT_EQ(Physical.m_pParent, &CWObject_Model::m_RuntimeClass);
	EXPECT_EQ(CWObject_Model_RPG::m_RuntimeClass.m_pfnOnClientMessage, &CWObject::OnClientMessage);

	// The template's RPG object is precached (a node RPGOBJECT names its class by its
	// value) and its models through the model's include.
	SetTemplates("*Gem\n{\n\t*RPGCLASS \"Probe\"\n}\n");
	spCRegistry spTemplate = ParseRegistry("*T\n{\n\t*RPGOBJECT \"Probe\"\n\t*MODEL \"Crate\"\n}\n");
	const int nBefore = m_spMapData->GetNumResources();
	Events().clear();
	CWObject_RPG::OnIncludeTemplate(spTemplate->GetChild(0), m_spMapData, S());
	EXPECT_EQ(Events(), (std::vector<std::string> {"include RPGOBJECT forced=-1"}));
	EXPECT_EQ(m_spMapData->GetNumResources(), nBefore + 1);
}

TEST_F(WObjRPG, DialogueKey)
{
	// The dialogue resource of the name, its sounds included; a name the world does
	// not have leaves none.
	class CCountingDialogue : public CTestDialogue
	{
	public:
		int m_nRegistered = 0;
		int RegisterSounds(CMapData*) override { return ++m_nRegistered; }
	};
	TPtr<CCountingDialogue> spDialogue = new CCountingDialogue;
	spDialogue->m_iClass = WRESOURCE_CLASS_DIALOGUE;
	spDialogue->m_Name = CStr(m_spWData->GetResourceClassPrefix(WRESOURCE_CLASS_DIALOGUE)) + ":Talk";
	const int iDialogue = m_spMapData->m_lspResources.Add(spCWResource(spDialogue.Get()));
	m_spMapData->UpdateHashTable(iDialogue);

	CWObject_RPG* pObj = NewRPG();
	pObj->m_DirtyMask = 0;
	pObj->OnEvalKey(ParseRegistry("*DIALOGUE \"Talk\"\n")->GetChild(0));
	EXPECT_EQ(pObj->m_Data[CWObject_RPG::DATA_DIALOGUE], iDialogue);
	EXPECT_EQ(spDialogue->m_nRegistered, 1);
	EXPECT_TRUE(pObj->m_DirtyMask & CWO_DIRTYMASK_DATA);
	EXPECT_EQ(CWObject_RPG::IncludeDialogue("Talk", m_spMapData), iDialogue);
	EXPECT_EQ(CWObject_RPG::IncludeDialogue(nullptr, m_spMapData), 0);
}
