// The RPG object core: creation by class or template, children, message fan-out,
// duplication, the dump, the save record and its reader, and template precache.
#include "GameClassesTestSupport.h"

#include "TestSupport.h"

using namespace NGameClassesTest;
using NTestSupport::CByteBuilder;
using NTestSupport::WrittenBytes;

namespace
{
const char* const g_pTemplates = R"(
*Sword
{
	*RPGCLASS "Probe"
	*ANSWER 3
}
*Probe
{
	*RPGCLASS "Probe"
	*ANSWER 4
}
*Orphan
{
	*RPGCLASS "NoSuchClass"
}
*Classless
{
	*ANSWER 1
}
*Bag
{
	*RPGCLASS "Probe"
	*RPG_CHILD_A "Coin"
	{
		*ANSWER 5
	}
	*RPG_CHILD_B "Gem"
}
*Coin
{
	*RPGCLASS "Probe"
	*ANSWER 1
}
*Gem
{
	*RPGCLASS "Probe"
}
*LoopA
{
	*CLASSNAME "LoopB"
}
*LoopB
{
	*CLASSNAME "LoopA"
}
*Self
{
	*RPGCLASS "Probe"
	*RPG_CHILD "Self"
}
)";

const std::string WARNING = "\xA7"
							"cf80WARNING: ";

class RPGObject : public RPGWorld
{
public:
	void SetUp() override
	{
		RPGWorld::SetUp();
		SetTemplates(g_pTemplates);
	}
	spCRPG_Object Create(const char* _pName) { return CRPG_Object::CreateObject(_pName, S()); }
	spCRPG_Object Plain(const char* _pName)
	{
		spCRPG_Object spObj = new CRPG_Object;
		spObj->m_Name = _pName;
		spObj->m_pWServer = S();
		return spObj;
	}
	std::vector<uint8> Record(CRPG_Object* _pObj)
	{
		return WrittenBytes([&](CCFile* _pFile) { _pObj->Write(_pFile); });
	}
	spCRPG_Object Read(const std::vector<uint8>& _Bytes)
	{
		CReadFile File(_Bytes);
		return CRPG_Object::CreateObject_3(File.Get(), S());
	}
};

bool EndsWith(const std::string& _s, const std::string& _End)
{
	return _s.size() >= _End.size() && _s.compare(_s.size() - _End.size(), _End.size(), _End) == 0;
}

int Depth(CRPG_Object* _pObj)
{
	int n = 0;
	for (; _pObj; _pObj = _pObj->GetChild(0))
		n++;
	return n;
}
} // namespace

TEST_F(RPGObject, CreationByClassOrTemplate)
{
	struct SCase
	{
		const char* m_pName;
		bool m_bNull;
		bool m_bProbe;    // an object of the probe class (else a plain CRPG_Object)
		bool m_bWarning;  // "Could not create item"
		int m_Answer;     // the probe's ANSWER key
	};
	const SCase lCases[] = {
		{"Sword", false, true, false, 3},
		{"Probe", false, true, false, 0}, // the class wins: the template's ANSWER is never read
		{"Orphan", false, false, true, 0},
		{"Nowhere", false, false, true, 0},
		{"Classless", true, false, false, 0},
	};
	for (const SCase& c : lCases)
	{
		SCOPED_TRACE(c.m_pName);
		Events().clear();
		spCRPG_Object spObj;
		const std::vector<std::string> lLines = ConsoleOf([&] { spObj = Create(c.m_pName); });
		const std::string Warning = WARNING + "(CRPG_Object::CreateObject) Could not create item: " + c.m_pName;
		EXPECT_EQ(lLines, c.m_bWarning ? std::vector<std::string> {Warning} : std::vector<std::string> {});
		ASSERT_EQ(spObj == nullptr, c.m_bNull);
		if (c.m_bNull)
			continue;
		EXPECT_STREQ(spObj->m_Name.Str(), c.m_pName);
		EXPECT_EQ(spObj->m_pWServer, S());
		CRPG_Object_Probe* pProbe = dynamic_cast<CRPG_Object_Probe*>(spObj.Get());
		ASSERT_EQ(pProbe != nullptr, c.m_bProbe);
		if (pProbe)
		{
			EXPECT_EQ(pProbe->m_Answer, c.m_Answer);
		}
	}
	// Made from its class alone, the probe saw no key.
	Events().clear();
	Create("Probe");
	EXPECT_EQ(Events(), (std::vector<std::string> {"create Probe"}));
}

TEST_F(RPGObject, TemplateEvaluationFailureAndChildren)
{
	std::string Message;
	EXPECT_TRUE(EndsWith(NTestSupport::FunctionOf([&] { Create("LoopA"); }, &Message), "CRPG_Object::CreateObject"));
	EXPECT_EQ(Message.rfind("EvalTemplate_r", 0), 0u) << Message;

	// Two RPG_CHILD keys give two children in template order, each with its own keys
	// over its template; the context reaches them.
	int Context = 0;
	spCRPG_Object spBag = CRPG_Object::CreateObject("Bag", S(), &Context);
	ASSERT_EQ(spBag->GetNumChildren(), 2);
	EXPECT_STREQ(spBag->GetChild(0)->m_Name.Str(), "Coin");
	EXPECT_STREQ(spBag->GetChild(1)->m_Name.Str(), "Gem");
	EXPECT_EQ(static_cast<CRPG_Object_Probe*>(spBag->GetChild(0))->m_Answer, 5);
	EXPECT_EQ(spBag->GetChild(1)->m_pContext, &Context);
	EXPECT_EQ(spBag->m_pContext, &Context);
	EXPECT_EQ(spBag->GetChild(2), nullptr);

	// A template that names itself as its child stops at the nesting limit.
	spCRPG_Object spSelf;
	const std::vector<std::string> lLines = ConsoleOf([&] { spSelf = Create("Self"); });
	ASSERT_TRUE(spSelf);
	EXPECT_EQ(Depth(spSelf), CRPG_Object::MAX_NESTING);
	ASSERT_EQ(lLines.size(), 1u);
	EXPECT_EQ(lLines[0], WARNING + "(CRPG_Object::CreateObject) Templates nested deeper than 64 at Self");
}

TEST_F(RPGObject, ClassNamesAreNotCut)
{
	// A name far past the old fixed 252 characters is looked up whole: no class of
	// that name exists, so the plain object carries the whole name.
	const std::string Long(300, 'x');
	spCRPG_Object spObj = Create(Long.c_str());
	EXPECT_EQ(spObj->m_Name.Len(), 300);
	EXPECT_EQ(CRPG_Object::CreateFromClass((std::string("Probe") + std::string(260, ' ')).c_str(), S()), nullptr);
	EXPECT_TRUE(CRPG_Object::CreateFromClass("Probe", S()));
}

TEST_F(RPGObject, MessagesGoToEachChildInTurn)
{
	auto Parent = [&](std::initializer_list<int> _lAnswers) {
		spCRPG_Object spParent = Plain("Parent");
		int i = 0;
		for (int Answer : _lAnswers)
		{
			spCRPG_Object spChild = CRPG_Object::CreateFromClass("Probe", S());
			spChild->m_Name = ("C" + std::to_string(i++)).c_str();
			static_cast<CRPG_Object_Probe*>(spChild.Get())->m_Answer = Answer;
			spParent->AddChild(spChild);
		}
		Events().clear();
		return spParent;
	};
	const CWObject_Message Msg(0x1234);

	// -1 removes the child and the next one is still asked.
	spCRPG_Object spA = Parent({-1, 0, 0});
	EXPECT_EQ(spA->OnMessage(nullptr, Msg, 7), 0);
	EXPECT_EQ(Events(), (std::vector<std::string> {"msg C0 4660", "msg C1 4660", "msg C2 4660"}));
	ASSERT_EQ(spA->GetNumChildren(), 2);
	EXPECT_STREQ(spA->GetChild(0)->m_Name.Str(), "C1");

	// Any other answer is returned at once.
	spCRPG_Object spB = Parent({0, 9, 0});
	EXPECT_EQ(spB->OnMessage(nullptr, Msg, 7), 9);
	EXPECT_EQ(Events(), (std::vector<std::string> {"msg C0 4660", "msg C1 4660"}));
	EXPECT_EQ(spB->GetNumChildren(), 3);
}

TEST_F(RPGObject, DuplicateIsDeep)
{
	spCRPG_Object spBag = Create("Bag");
	spBag->SetNumAttribs(1);
	spBag->GetAttrib(0) = CRPG_Attrib(25.0f, 100.0f);
	spBag->m_lStrings.Add(CStr("note"));
	spBag->GetChild(0)->SetNumAttribs(1);
	spBag->GetChild(0)->GetAttrib(0) = CRPG_Attrib(2.0f, 3.0f);
	spBag->RemoveChild(1); // the copy follows the object, not the template
	Events().clear();

	spCRPG_Object spCopy = spBag->Duplicate();
	ASSERT_TRUE(spCopy);
	EXPECT_NE(spCopy.Get(), spBag.Get());
	ASSERT_EQ(spCopy->GetNumChildren(), 1);
	EXPECT_NE(spCopy->GetChild(0), spBag->GetChild(0));
	EXPECT_EQ(spCopy->GetChild(0)->GetAttrib(0).m_Max, 3.0f);
	EXPECT_EQ(spCopy->GetAttrib(0).m_Value, 25.0f);
	EXPECT_STREQ(spCopy->GetString(0).Str(), "note");
	EXPECT_EQ(DumpOf(spCopy), DumpOf(spBag));
	EXPECT_EQ(std::count(Events().begin(), Events().end(), "duplicate Bag"), 1);
	EXPECT_EQ(std::count(Events().begin(), Events().end(), "duplicate Coin"), 1);

	// A name that no longer makes an object cannot be duplicated.
	spCRPG_Object spGone = Plain("Classless");
	std::string Message;
	EXPECT_TRUE(EndsWith(NTestSupport::FunctionOf([&] { spGone->Duplicate(); }, &Message), "CRPG_Object::Duplicate"));
	EXPECT_EQ(Message, "Unable to duplicate object.");
}

TEST_F(RPGObject, DumpLines)
{
	spCRPG_Object spParent = Plain("Parent");
	spParent->SetNumAttribs(2);
	spParent->GetAttrib(0) = CRPG_Attrib(25.0f, 100.0f);
	spParent->GetAttrib(1) = CRPG_Attrib(10.9f, 20.0f);
	spCRPG_Object spKid = Plain("Kid");
	spKid->SetNumAttribs(1);
	spKid->GetAttrib(0) = CRPG_Attrib(-3.5f, 3.0f);
	spKid->m_lStrings.Add(CStr("hi"));
	spParent->AddChild(spKid);
	EXPECT_EQ(DumpOf(spParent), (std::vector<std::string> {"Parent", "Attr 0, Val 25", "Attr 1, Val 10", "Child 0",
									"    Kid", "    Attr 0, Val -3", "    Str 0, hi"}));
	// A value no integer holds is shown at the limit, not-a-number as 0.
	spKid->GetAttrib(0).m_Value = 1e30f;
	spParent->GetAttrib(0).m_Value = std::nanf("");
	const std::vector<std::string> lLines = DumpOf(spParent);
	EXPECT_EQ(lLines[1], "Attr 0, Val 0");
	EXPECT_EQ(lLines[5], "    Attr 0, Val 2147483647");
}

TEST_F(RPGObject, SaveRecordGoldens)
{
	// The name is a CStr record: length word, characters, blanks to a multiple of 4.
	spCRPG_Object spPlain = Plain("abc");
	EXPECT_EQ(Record(spPlain), (std::vector<uint8> {0x03, 0, 0, 0, 'a', 'b', 'c', 0x20, 0, 0, 0, 0, 0, 0}));
	spPlain->SetNumAttribs(1);
	spPlain->GetAttrib(0) = CRPG_Attrib(25.0f, 100.0f);
	const std::vector<uint8> Bytes = Record(spPlain);
	ASSERT_EQ(Bytes.size(), 22u);
	EXPECT_EQ(std::vector<uint8>(Bytes.begin() + 8, Bytes.end()),
		(std::vector<uint8> {0x01, 0x00, 0x00, 0x00, 0xC8, 0x41, 0x00, 0x00, 0xC8, 0x42, 0x00, 0x00, 0x00, 0x00}));

	// No object is the empty record, read back as none.
	const std::vector<uint8> None = WrittenBytes([](CCFile* _pFile) { CRPG_Object::WriteRecord(_pFile, nullptr); });
	EXPECT_EQ(None, (std::vector<uint8> {0, 0, 0, 0, 0, 0, 0, 0, 0, 0}));
	EXPECT_EQ(Read(None), nullptr);
}

TEST_F(RPGObject, RecordsReadBack)
{
	spCRPG_Object spBag = Create("Bag");
	spBag->SetNumAttribs(2);
	spBag->GetAttrib(0) = CRPG_Attrib(25.0f, 100.0f);
	spBag->GetAttrib(1) = CRPG_Attrib(-1.0f, 7.5f);
	spBag->m_lStrings.Add(CStr("first"));
	spBag->m_lStrings.Add(CStr("second line"));
	spCRPG_Object spWide = Plain("x");
	const wchar lWide[] = {0x416, 0x45e, 'k', 0};
	spWide->m_Name.Capture(lWide);
	ASSERT_TRUE(spWide->m_Name.IsUnicode());
	spBag->GetChild(1)->AddChild(spWide);

	const std::vector<uint8> Bytes = Record(spBag);
	// Bit 31 of the wide name's length word marks 16-bit text.
	spCRPG_Object spBack = Read(Bytes);
	ASSERT_TRUE(spBack);
	EXPECT_EQ(DumpOf(spBack), DumpOf(spBag));
	EXPECT_TRUE(spBack->GetChild(1)->GetChild(0)->m_Name.IsUnicode());
	EXPECT_EQ(Record(spBack), Bytes);
	EXPECT_TRUE(dynamic_cast<CRPG_Object_Probe*>(spBack.Get()));

	// A template that has since gained children keeps the saved children only.
	spCRPG_Object spOld = Create("Bag");
	spOld->RemoveChild(1);
	spCRPG_Object spOldBack = Read(Record(spOld));
	ASSERT_EQ(spOldBack->GetNumChildren(), 1);
	EXPECT_STREQ(spOldBack->GetChild(0)->m_Name.Str(), "Coin");
	spOld->AddChild(Create("Gem"));
	spOld->AddChild(Create("Gem"));
	EXPECT_EQ(Read(Record(spOld))->GetNumChildren(), 3);
}

TEST_F(RPGObject, BadRecordsMakeNothing)
{
	spCRPG_Object spBag = Create("Bag");
	spBag->SetNumAttribs(1);
	spBag->m_lStrings.Add(CStr("note"));
	const std::vector<uint8> Bytes = Record(spBag);
	for (size_t n = 0; n < Bytes.size(); n++)
	{
		Events().clear();
		const std::string Message =
			NTestSupport::MessageOf([&] { Read(std::vector<uint8>(Bytes.begin(), Bytes.begin() + std::ptrdiff_t(n))); });
		EXPECT_EQ(Message.rfind("Invalid RPG object record", 0), 0u) << n << ": " << Message;
		EXPECT_TRUE(Events().empty()) << n;
	}

	auto Name = [](CByteBuilder& _b, const char* _p) -> CByteBuilder& {
		const std::string s(_p);
		_b.U32(uint32(s.size()));
		for (char c : s)
			_b.U8(uint8(c));
		for (size_t i = s.size(); i % 4; i++)
			_b.U8(0x20);
		return _b;
	};
	struct SCase
	{
		const char* m_pWhat;
		std::vector<uint8> m_Bytes;
		const char* m_pFault;
	};
	CByteBuilder Negative, Oversized, LongString, Deep;
	Name(Negative, "abc").U16(0xffff).U16(0).U16(0);
	Name(Oversized, "abc").U16(0).U16(0).U16(1000);
	Name(LongString, "abc").U16(0).U16(1).U32(1000).U32(0);
	for (int i = 0; i <= CRPG_Object::MAX_NESTING + 1; i++)
		Name(Deep, "d").U16(0).U16(0).U16(1);
	const SCase lCases[] = {
		{"negative count", Negative.m_Bytes, "Invalid RPG object record (abc): attribute count -1 is negative"},
		{"oversized count", Oversized.m_Bytes, "Invalid RPG object record (abc): child count 1000 does not fit the 0 bytes left"},
		{"string past the end", LongString.m_Bytes, "Invalid RPG object record (abc): the string does not fit the record"},
		{"too deep", Deep.m_Bytes, "Invalid RPG object record (d): children nested deeper than 64"},
	};
	for (const SCase& c : lCases)
	{
		Events().clear();
		const std::string Message = NTestSupport::MessageOf([&] { Read(c.m_Bytes); });
		EXPECT_EQ(Message.rfind(c.m_pFault, 0), 0u) << c.m_pWhat << ": " << Message;
		EXPECT_TRUE(Events().empty()) << c.m_pWhat;
	}
}

// ---------------------------------------------------------------------------------
// Precache
// ---------------------------------------------------------------------------------
namespace
{
const char* const g_pIncludeTemplates = R"(
*Sword
{
	*RPGCLASS "Probe"
	*RPG_CHILD "Gem"
}
*Gem
{
	*RPGCLASS "Probe"
}
*Self
{
	*RPGCLASS "Probe"
	*RPG_CHILD "Self"
}
)";

class RPGPrecache : public RPGWorld
{
public:
	void SetUp() override
	{
		RPGWorld::SetUp();
		SetTemplates(g_pIncludeTemplates);
		UseCachedServer();
	}
	std::vector<std::string> Include(const char* _pName, bool _bForced, CWorld_Server* _pServer = nullptr)
	{
		Events().clear();
		CRPG_Object::IncludeRPGTemplate(_pName, m_spMapData, _pServer ? _pServer : S(), _bForced);
		return Events();
	}
};
} // namespace

TEST_F(RPGPrecache, LevelsAndTheForcedFlag)
{
	const std::vector<std::string> lFirst = Include("Sword", false);
	ASSERT_FALSE(lFirst.empty());
	EXPECT_EQ(lFirst[0], "include Sword forced=0");
	// Included again at level 1: nothing runs.
	EXPECT_TRUE(Include("Sword", false).empty());
	// A forced include runs again at level 2, with the flag set for the cached
	// template and its children, and the caller's flag for the last step.
	const std::vector<std::string> lForced = Include("Sword", true);
	ASSERT_GE(lForced.size(), 3u);
	EXPECT_EQ(lForced[0], "include Sword forced=1");
	EXPECT_EQ(lForced[1], "include Gem forced=1");
	EXPECT_EQ(lForced.back().substr(lForced.back().size() - 8), "forced=0");
	EXPECT_FALSE(Cached()->m_bRPGForcedInclude);
	EXPECT_TRUE(Include("Sword", true).empty());

	// A flag already set is the level of every include below it, and is kept.
	Cached()->m_bRPGForcedInclude = true;
	EXPECT_EQ(Include("Gem", false).size(), 0u); // Gem is at level 2 already
	EXPECT_TRUE(Cached()->m_bRPGForcedInclude);
}

TEST_F(RPGPrecache, EachServerHasItsOwnFlag)
{
	TPtr<CRPGTestServer> spOther = NewServer(true);
	m_spMapData->m_pWServer = S();
	CRPG_Object_Probe::ms_pOtherServer = dynamic_cast<CRPGCachedServer*>(spOther.Get());
	const std::vector<std::string> lForced = Include("Sword", true);
	ASSERT_FALSE(lForced.empty());
	EXPECT_EQ(lForced[0], "include Sword forced=1 other=0");
	// And the other server's cache has its own levels.
	CRPG_Object_Probe::ms_pOtherServer = nullptr;
	EXPECT_EQ(Include("Sword", false, spOther)[0], "include Sword forced=0");
}

TEST_F(RPGPrecache, ObjectNodesAndCycles)
{
	// A node named RPGOBJECT without RPGCLASS names its class by its own value.
	spCRegistry spNode = ParseRegistry("*RPGOBJECT \"Probe\"\n");
	Events().clear();
	EXPECT_TRUE(CRPG_Object::IncludeRPGRegistry_2(spNode->GetChild(0), m_spMapData, S()));
	EXPECT_EQ(Events(), (std::vector<std::string> {"include RPGOBJECT forced=0"}));
	spCRegistry spOther = ParseRegistry("*OTHER \"Probe\"\n");
	EXPECT_FALSE(CRPG_Object::IncludeRPGRegistry_2(spOther->GetChild(0), m_spMapData, S()));

	// A template that names itself returns at once with the cache, and stops at the
	// nesting limit without it.
	std::vector<std::string> lEvents;
	const std::vector<std::string> lCached = ConsoleOf([&] { lEvents = Include("Self", false); });
	EXPECT_TRUE(lCached.empty());
	EXPECT_LE(lEvents.size(), 4u);
	m_spServer = NewServer(false).Get();
	const std::vector<std::string> lUncached = ConsoleOf([&] { Include("Self", false); });
	ASSERT_EQ(lUncached.size(), 1u);
	EXPECT_EQ(lUncached[0], WARNING + "(CRPG_Object::IncludeRPGTemplate) Templates nested deeper than 64 at Self");
}

TEST(RPGSpawnParams, ClearZeroFills)
{
	CSpawnParams Params;
	Params.m_iCreator = 4;
	Params.m_iTarget = -1;
	Params.m_Speed = 2.0f;
	Params.m_liExcludeObjects[1] = 9;
	Params.Clear();
	EXPECT_EQ(Params.m_iCreator, 0);
	EXPECT_EQ(Params.m_iTarget, 0);
	EXPECT_EQ(Params.m_Speed, 0.0f);
	EXPECT_EQ(Params.m_liExcludeObjects[1], 0);
	EXPECT_EQ(Params.m_pDamage, nullptr);
}

// ---------------------------------------------------------------------------------
// Lookups by name, the base operations, the server registry and the world queries
// ---------------------------------------------------------------------------------
TEST_F(RPGObject, LookupsByNameInTheTree)
{
	// Root
	//   Bag
	//     Coin (deep)
	//   coin (shallow, second child)
	//   (empty slot)
	//   Coin (a later direct child of the same name)
	spCRPG_Object spRoot = Plain("Root");
	spCRPG_Object spBag = Plain("Bag");
	spCRPG_Object spDeep = Plain("Coin");
	spBag->AddChild(spDeep);
	spCRPG_Object spShallow = Plain("coin");
	spCRPG_Object spLater = Plain("Coin");
	spRoot->AddChild(spBag);
	spRoot->AddChild(spShallow);
	spRoot->AddChild(spCRPG_Object());
	spRoot->AddChild(spLater);

	struct SCase
	{
		const char* m_pName;
		int m_iChild;              // FindChildIndex
		CRPG_Object* m_pChild;     // FindChild
		CRPG_Object* m_pFound;     // Find_r
	};
	const SCase lCases[] = {
		{"Bag", 0, spBag, spBag},
		{"BAG", 0, spBag, spBag},                // names compare without case
		{"COIN", 1, spShallow, spDeep},          // first direct child; the search goes down the first branch first
		{"Root", -1, nullptr, spRoot},           // the object itself is no child of its own
		{"root", -1, nullptr, spRoot},
		{"Gem", -1, nullptr, nullptr},
		{"", -1, nullptr, nullptr},
		{nullptr, -1, nullptr, nullptr},
	};
	for (const SCase& c : lCases)
	{
		SCOPED_TRACE(c.m_pName ? c.m_pName : "(null)");
		EXPECT_EQ(spRoot->FindChildIndex(c.m_pName), c.m_iChild);
		EXPECT_EQ(spRoot->FindChild(c.m_pName), c.m_pChild);
		EXPECT_EQ(spRoot->Find_r(c.m_pName), c.m_pFound);
	}
	// A search below a leaf finds only the leaf itself.
	EXPECT_EQ(spDeep->Find_r("coin"), spDeep.Get());
	EXPECT_EQ(spDeep->Find_r("Bag"), nullptr);
	EXPECT_EQ(spDeep->FindChild("Coin"), nullptr);
}

TEST_F(RPGObject, CreationThroughAnObjectIsCreationByName)
{
	spCRPG_Object spFrom = Plain("Maker");
	int Context = 0;
	struct SCase
	{
		const char* m_pName;
		bool m_bNull, m_bProbe, m_bWarning;
	};
	const SCase lCases[] = {
		{"Sword", false, true, false},
		{"Probe", false, true, false},
		{"NoSuchThing", false, false, true}, // no class, no template: a plain object, said so
		{"Orphan", false, false, true},      // its template's class does not exist
		{"Classless", true, false, false},   // a template without a class: nothing, silently
	};
	for (const SCase& c : lCases)
	{
		SCOPED_TRACE(c.m_pName);
		spCRPG_Object spObj;
		const std::vector<std::string> lLines =
			ConsoleOf([&] { spObj = spFrom->CreateRPGObject(c.m_pName, S(), &Context); });
		EXPECT_EQ(lLines.size(), c.m_bWarning ? 1u : 0u);
		if (c.m_bWarning && !lLines.empty())
		{
			EXPECT_EQ(lLines[0], WARNING + "(CRPG_Object::CreateObject) Could not create item: " + c.m_pName);
		}
		ASSERT_EQ(spObj == nullptr, c.m_bNull);
		if (c.m_bNull)
			continue;
		EXPECT_STREQ(spObj->m_Name.Str(), c.m_pName);
		EXPECT_EQ(spObj->m_pContext, &Context);
		EXPECT_EQ(spObj->m_pWServer, S());
		EXPECT_EQ(dynamic_cast<CRPG_Object_Probe*>(spObj.Get()) != nullptr, c.m_bProbe);
	}
	// Without a world server there are no templates: a known class is still made.
	EXPECT_TRUE(dynamic_cast<CRPG_Object_Probe*>(spFrom->CreateRPGObject("Probe", nullptr, nullptr).Get()));
	spCRPG_Object spNone;
	EXPECT_EQ(ConsoleOf([&] { spNone = spFrom->CreateRPGObject("Sword", nullptr, nullptr); }).size(), 1u);
	ASSERT_TRUE(spNone);
	EXPECT_FALSE(dynamic_cast<CRPG_Object_Probe*>(spNone.Get()));
}

TEST_F(RPGObject, BaseOperationsAnswerTheirDefaults)
{
	spCRPG_Object spObj = Plain("Lantern");
	spObj->SetNumAttribs(1);
	spObj->GetAttrib(0) = CRPG_Attrib(5.0f, 9.0f);
	CMat4Dfp32 Mat;
	Mat.Unit();
	EXPECT_STREQ(spObj->GetDisplayName(false).Str(), "Lantern");
	EXPECT_EQ(spObj->GetDisplayName(true).Len(), 0);
	EXPECT_FALSE(spObj->Activate(spObj, &Mat, 3));
	EXPECT_FALSE(spObj->OnProcess(spObj, &Mat, 3));
	EXPECT_FALSE(spObj->PreProcess(spObj, &Mat, 3));
	EXPECT_FALSE(spObj->Process(spObj, &Mat, 3));
	EXPECT_FALSE(spObj->Process(nullptr, nullptr, 0));
	EXPECT_EQ(spObj->GetKind(), 0);
	EXPECT_EQ(spObj->GetItemType(), 0);
	for (int a : {0, 1, -1})
		EXPECT_EQ(spObj->ReservedQuery(a, 7), -1) << a;
	// The hooks change nothing.
	const std::vector<std::string> lBefore = DumpOf(spObj);
	spObj->OnReservedHook(5);
	spObj->OnDuplicate(spObj);
	spObj->OnDuplicate(nullptr);
	spObj->OnIncludeTemplate(nullptr, nullptr, nullptr);
	spObj->OnIncludeTemplate(ParseRegistry("*MODEL \"Lamp\"\n"), m_spMapData, S());
	EXPECT_EQ(DumpOf(spObj), lBefore);
	EXPECT_TRUE(Events().empty());
}

TEST_F(RPGObject, ServerRegistryReadsWithDefaults)
{
	CRegistry* pServer = m_spReg->CreateDir("SERVER");
	pServer->AddKey("LIVES", "3");
	pServer->AddKey("GRAVITY", "9.5");
	pServer->AddKey("HERO", "Arn");
	pServer->AddKey("NEGATIVE", "-12");
	spCRPG_Object spObj = Plain("Reader");
	struct SCase
	{
		const char* m_pName;
		int m_i;
		fp32 m_f;
		const char* m_pText;
	};
	const SCase lCases[] = {
		{"LIVES", 3, 3.0f, "3"},
		{"GRAVITY", 9, 9.5f, "9.5"},
		{"NEGATIVE", -12, -12.0f, "-12"},
		{"HERO", 0, 0.0f, "Arn"},             // a text reads as 0
		{"MISSING", 77, 0.25f, "fallback"},   // the defaults
	};
	for (const SCase& c : lCases)
	{
		SCOPED_TRACE(c.m_pName);
		EXPECT_EQ(spObj->GetServerRegValuei(c.m_pName, 77), c.m_i);
		EXPECT_EQ(spObj->GetServerRegValuef(c.m_pName, 0.25f), c.m_f);
		EXPECT_STREQ(spObj->GetServerRegValue(c.m_pName, CStr("fallback")).Str(), c.m_pText);
	}
	// An object without a world server answers the defaults.
	spObj->m_pWServer = nullptr;
	EXPECT_EQ(spObj->GetServerRegValuei("LIVES", -4), -4);
	EXPECT_EQ(spObj->GetServerRegValuef("GRAVITY", 1.5f), 1.5f);
	EXPECT_STREQ(spObj->GetServerRegValue("HERO", CStr("none")).Str(), "none");
}

namespace
{
// A server that notes the line intersections asked of it and answers as told.
class CLineServer : public CRPGTestServer
{
public:
	struct SCall
	{
		CVec3Dfp32 m_p0, m_p1;
		int m_IntersectFlags, m_ObjectFlags, m_MediumFlags, m_iExclude;
		bool m_bInfo;
	};
	std::vector<SCall> m_lCalls;
	bool m_bHit = false;
	bool m_bValid = false;
	bool Phys_IntersectLine_2(const CVec3Dfp32& _p0, const CVec3Dfp32& _p1, int _IntersectFlags, int _ObjectFlags,
		int _MediumFlags, CCollisionInfo* _pInfo, int _iExclude) override
	{
		m_lCalls.push_back({_p0, _p1, _IntersectFlags, _ObjectFlags, _MediumFlags, _iExclude, _pInfo != nullptr});
		if (_pInfo)
		{
			_pInfo->m_bIsValid = m_bValid;
			_pInfo->m_iObject = m_bHit ? 5 : 0;
		}
		return m_bHit;
	}
};
} // namespace

TEST_F(RPGObject, LineAndRayQueriesOfTheWorld)
{
	TPtr<CLineServer> spServer = new CLineServer;
	spServer->m_spGameReg = m_spReg;
	spCRPG_Object spObj = Plain("Eye");
	spObj->m_pWServer = spServer;
	const CVec3Dfp32 From(1.0f, 2.0f, 3.0f), To(4.0f, 2.0f, 3.0f);

	// A hit counts only with a valid collision record.
	struct SCase
	{
		bool m_bHit, m_bValid, m_bAnswer;
	};
	const SCase lCases[] = {{false, false, false}, {true, false, false}, {false, true, false}, {true, true, true}};
	for (const SCase& c : lCases)
	{
		SCOPED_TRACE(testing::Message() << c.m_bHit << c.m_bValid);
		spServer->m_bHit = c.m_bHit;
		spServer->m_bValid = c.m_bValid;
		CCollisionInfo Info;
		EXPECT_EQ(spObj->IntersectLine(From, To, &Info), c.m_bAnswer);
		EXPECT_EQ(spObj->IntersectLine(From, To, nullptr), c.m_bAnswer); // a record of its own
	}
	ASSERT_EQ(spServer->m_lCalls.size(), 8u);
	// The projectile flags, the default masks 39 and 3, no object left out (-1); a record
	// is always given, the caller's or one of its own.
	for (const CLineServer::SCall& Call : spServer->m_lCalls)
	{
		EXPECT_EQ(Call.m_IntersectFlags, 64);
		EXPECT_EQ(Call.m_ObjectFlags, 39);
		EXPECT_EQ(Call.m_MediumFlags, 3);
		EXPECT_EQ(Call.m_iExclude, -1);
		EXPECT_TRUE(Call.m_bInfo);
		EXPECT_TRUE(Call.m_p0.AlmostEqual(From, 0.0f));
		EXPECT_TRUE(Call.m_p1.AlmostEqual(To, 0.0f));
	}

	// Masks given are passed through; a ray runs from its origin along direction x length.
	spServer->m_lCalls.clear();
	spServer->m_bHit = spServer->m_bValid = true;
	EXPECT_TRUE(spObj->IntersectRay(From, CVec3Dfp32(0.0f, 0.0f, -1.0f), 8.0f, nullptr, 0x100, 0x20, 9));
	ASSERT_EQ(spServer->m_lCalls.size(), 1u);
	const CLineServer::SCall& Ray = spServer->m_lCalls[0];
	EXPECT_TRUE(Ray.m_p0.AlmostEqual(From, 0.0f));
	EXPECT_TRUE(Ray.m_p1.AlmostEqual(CVec3Dfp32(1.0f, 2.0f, -5.0f), 1e-6f)) << Ray.m_p1.GetString().Str();
	EXPECT_EQ(Ray.m_IntersectFlags, 64);
	EXPECT_EQ(Ray.m_ObjectFlags, 0x100);
	EXPECT_EQ(Ray.m_MediumFlags, 0x20);
	EXPECT_EQ(Ray.m_iExclude, 9);

	// Without a world server nothing is hit.
	spObj->m_pWServer = nullptr;
	EXPECT_FALSE(spObj->IntersectLine(From, To, nullptr));
	EXPECT_FALSE(spObj->IntersectRay(From, To, 1.0f, nullptr));
	EXPECT_EQ(spServer->m_lCalls.size(), 1u);
}

TEST_F(RPGPrecache, SurfacesNamedByKeys)
{
	TPtr<CRecordingMapData> spMapData = NewRecordingMapData(m_spWData, S());
	spCRegistry spTemplate = ParseRegistry("*ICON \"Surf_Icon\"\n*OTHER \"Surf_Other\"\n");
	CRPG_Object::IncludeSurfaceFromKey("ICON", spTemplate, spMapData);
	CRPG_Object::IncludeSurfaceFromKey("icon", spTemplate, spMapData); // key names without case
	EXPECT_EQ(spMapData->Asked(WRESOURCE_CLASS_SURFACE), (std::vector<std::string> {"Surf_Icon", "Surf_Icon"}));
	// A missing key, key name, template or map data asks for nothing and does not fail.
	spMapData->m_lAsked.clear();
	CRPG_Object::IncludeSurfaceFromKey("NOSUCHKEY", spTemplate, spMapData);
	CRPG_Object::IncludeSurfaceFromKey(nullptr, spTemplate, spMapData);
	CRPG_Object::IncludeSurfaceFromKey("ICON", nullptr, spMapData);
	CRPG_Object::IncludeSurfaceFromKey("OTHER", spTemplate, nullptr);
	EXPECT_TRUE(spMapData->m_lAsked.empty());
}

// ---------------------------------------------------------------------------------
// Children that change the list while they answer, the step hooks, classes that are no
// RPG objects, records past their limits and precache through keys
// ---------------------------------------------------------------------------------

// Notes each call; answers m_Answer to messages (after taking its parent's first child
// away when m_bDropFirst is set) and m_bPreAnswer to PreProcess.
class CRPG_Object_Meddler : public CRPG_Object
{
	MRTC_DECLARE;

public:
	static std::vector<std::string> ms_lCalls;
	int m_Answer = 0;
	bool m_bDropFirst = false;
	bool m_bPreAnswer = false;
	int OnMessage(CRPG_Object* _pParent, const CWObject_Message&, int) override
	{
		ms_lCalls.push_back(std::string("msg ") + m_Name.Str());
		if (m_bDropFirst && _pParent && _pParent->GetNumChildren() > 0)
			_pParent->RemoveChild(0);
		return m_Answer;
	}
	bool PreProcess(CRPG_Object*, const CMat4Dfp32*, int) override
	{
		ms_lCalls.push_back(std::string("pre ") + m_Name.Str());
		return m_bPreAnswer;
	}
	bool OnProcess(CRPG_Object*, const CMat4Dfp32*, int) override
	{
		ms_lCalls.push_back(std::string("process ") + m_Name.Str());
		return true;
	}
};
MRTC_IMPLEMENT_DYNAMIC(CRPG_Object_Meddler, CRPG_Object);
std::vector<std::string> CRPG_Object_Meddler::ms_lCalls;

// A class under the RPG object prefix that is no RPG object.
class CRPG_Object_NotRPG : public CReferenceCount
{
	MRTC_DECLARE;
};
MRTC_IMPLEMENT_DYNAMIC(CRPG_Object_NotRPG, CReferenceCount);

namespace
{
TPtr<CRPG_Object_Meddler> Meddler(const char* _pName, int _Answer = 0)
{
	TPtr<CRPG_Object_Meddler> sp = new CRPG_Object_Meddler;
	sp->m_Name = _pName;
	sp->m_Answer = _Answer;
	return sp;
}
} // namespace

TEST_F(RPGObject, AChildThatTakesAnEarlierSiblingAwayIsStillRemovedAndTheNextIsAsked)
{
	spCRPG_Object spParent = Plain("Parent");
	TPtr<CRPG_Object_Meddler> spM = Meddler("M", -1);
	spM->m_bDropFirst = true;
	spParent->AddChild(spCRPG_Object(Meddler("A").Get()));
	spParent->AddChild(spCRPG_Object(spM.Get()));
	spParent->AddChild(spCRPG_Object(Meddler("B").Get()));
	CRPG_Object_Meddler::ms_lCalls.clear();
	EXPECT_EQ(spParent->OnMessage(nullptr, CWObject_Message(0x1234), 0), 0);
	EXPECT_EQ(CRPG_Object_Meddler::ms_lCalls, (std::vector<std::string> {"msg A", "msg M", "msg B"}));
	ASSERT_EQ(spParent->GetNumChildren(), 1);
	EXPECT_STREQ(spParent->GetChild(0)->m_Name.Str(), "B");
}

TEST_F(RPGObject, APreProcessThatAnswersTrueEndsTheStep)
{
	TPtr<CRPG_Object_Meddler> spObj = Meddler("M");
	for (bool bPre : {true, false})
	{
		CRPG_Object_Meddler::ms_lCalls.clear();
		spObj->m_bPreAnswer = bPre;
		EXPECT_TRUE(spObj->Process(nullptr, nullptr, 0));
		const std::vector<std::string> lExpected =
			bPre ? std::vector<std::string> {"pre M"} : std::vector<std::string> {"pre M", "process M"};
		EXPECT_EQ(CRPG_Object_Meddler::ms_lCalls, lExpected);
	}
}

TEST_F(RPGObject, AClassThatIsNoRPGObjectMakesNone)
{
	EXPECT_EQ(CRPG_Object::CreateFromClass("NotRPG", S()), nullptr);
	spCRPG_Object spObj;
	const std::vector<std::string> lLines = ConsoleOf([&] { spObj = Create("NotRPG"); });
	EXPECT_EQ(lLines, std::vector<std::string> {WARNING + "(CRPG_Object::CreateObject) Could not create item: NotRPG"});
	ASSERT_TRUE(spObj);
	EXPECT_EQ(std::string(spObj->MRTC_ClassName()), "CRPG_Object");
	// No key and no stream make nothing; the stream is a record error.
	EXPECT_EQ(CRPG_Object::CreateObject_2(nullptr, S()), nullptr);
	EXPECT_EQ(NTestSupport::MessageOf([&] { CRPG_Object::CreateObject_3(nullptr, S()); }),
		"Invalid RPG object record (unnamed): no stream");
}

TEST_F(RPGObject, ARecordPastItsLimitsIsNotWritten)
{
	// 32767 of a kind fit a record and read back; one more does not.
	spCRPG_Object spFull = Plain("Full");
	spFull->SetNumAttribs(32767);
	spFull->GetAttrib(32766) = CRPG_Attrib(7.0f, 8.0f);
	spCRPG_Object spBack = Read(Record(spFull));
	ASSERT_TRUE(spBack);
	ASSERT_EQ(spBack->m_lAttribs.Len(), 32767);
	EXPECT_EQ(spBack->GetAttrib(32766).m_Max, 8.0f);
	spFull->SetNumAttribs(32768);
	EXPECT_EQ(NTestSupport::MessageOf([&] { Record(spFull); }),
		"RPG object Full has 32768 attributes; a save record holds at most 32767");
	spCRPG_Object spStrings = Plain("Words");
	spStrings->m_lStrings.SetLen(40000);
	EXPECT_EQ(NTestSupport::MessageOf([&] { Record(spStrings); }),
		"RPG object Words has 40000 strings; a save record holds at most 32767");

	// Children 64 deep below the root read back; one more could not be, so it is refused.
	auto Chain = [&](int _n) {
		spCRPG_Object spRoot = Plain("d0");
		CRPG_Object* pLast = spRoot;
		for (int i = 1; i < _n; i++)
		{
			spCRPG_Object spChild = Plain(("d" + std::to_string(i)).c_str());
			pLast->AddChild(spChild);
			pLast = spChild;
		}
		return spRoot;
	};
	spCRPG_Object spDeep = Chain(CRPG_Object::MAX_NESTING + 1);
	spCRPG_Object spDeepBack = Read(Record(spDeep));
	ASSERT_TRUE(spDeepBack);
	EXPECT_EQ(Depth(spDeepBack), CRPG_Object::MAX_NESTING + 1);
	spCRPG_Object spTooDeep = Chain(CRPG_Object::MAX_NESTING + 2);
	EXPECT_EQ(NTestSupport::MessageOf([&] { Record(spTooDeep); }),
		"RPG object d65 is nested deeper than 64; its record could not be read back");
}

TEST_F(RPGObject, AHugeNegativeValueIsDumpedAtTheLowerLimit)
{
	spCRPG_Object spObj = Plain("Low");
	spObj->SetNumAttribs(2);
	spObj->GetAttrib(0) = CRPG_Attrib(-1e30f, 0.0f);
	spObj->GetAttrib(1) = CRPG_Attrib(-2147483648.0f, 0.0f);
	const std::vector<std::string> lExpected = {"Low", "Attr 0, Val -2147483648", "Attr 1, Val -2147483648"};
	EXPECT_EQ(DumpOf(spObj), lExpected);
}

TEST_F(RPGPrecache, TemplatesNamedByKeysAndMissingParts)
{
	spCRegistry spTemplate = ParseRegistry("*WEAPON \"Gem\"\n");
	Events().clear();
	CRPG_Object::IncludeRPGTemplateFromKey("WEAPON", spTemplate, m_spMapData, S(), false);
	ASSERT_FALSE(Events().empty());
	EXPECT_EQ(Events()[0], "include Gem forced=0");
	// Forced, the same template is included again at the higher level.
	Events().clear();
	CRPG_Object::IncludeRPGTemplateFromKey("WEAPON", spTemplate, m_spMapData, S(), true);
	ASSERT_FALSE(Events().empty());
	EXPECT_EQ(Events()[0], "include Gem forced=1");

	// A missing key, key name, template, name, registry or map data includes nothing.
	Events().clear();
	CRPG_Object::IncludeRPGTemplateFromKey("SHIELD", spTemplate, m_spMapData, S(), false);
	CRPG_Object::IncludeRPGTemplateFromKey(nullptr, spTemplate, m_spMapData, S(), false);
	CRPG_Object::IncludeRPGTemplateFromKey("WEAPON", nullptr, m_spMapData, S(), false);
	CRPG_Object::IncludeRPGTemplate(nullptr, m_spMapData, S(), false);
	CRPG_Object::IncludeRPGRegistry(nullptr, m_spMapData, S());
	CRPG_Object::IncludeRPGRegistry(spTemplate, nullptr, S());
	EXPECT_FALSE(CRPG_Object::IncludeRPGRegistry_2(nullptr, m_spMapData, S()));
	CRPG_Object::IncludeAnimFromKey("ANIM", nullptr, m_spMapData);
	CRPG_Object::IncludeAnimFromKey(nullptr, spTemplate, m_spMapData);
	CRPG_Object::IncludeAnimFromKey("WEAPON", spTemplate, nullptr);
	EXPECT_TRUE(Events().empty());
}
