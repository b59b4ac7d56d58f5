// The localizer over string tables of a stand-in system object.
#include "Misc/MLocalizer.h"
#include "Misc/MRegistry.h"

#include "MRTC_ObjectManager.h"
#include "TestSupport.h"

#include <gtest/gtest.h>

#include <string>

using NTestSupport::MessageOf;

namespace
{
// Registered as "SYSTEM" for the duration of a test; owns the registry root.
class CTestSystem : public CReferenceCount, public ILocalizeRegistryOwner
{
public:
	spCRegistry m_spRoot = new CRegistry_Dynamic;
	CRegistry* Localize_GetRegistryRoot() override { return m_spRoot; }
};

class LocalizerTest : public ::testing::Test
{
protected:
	// Both members refer to one object: m_spSystem holds the reference that keeps it alive, and
	// m_pSystem is the plain pointer through which AddTable reaches the registry root.
	TPtr<CReferenceCount> m_spSystem;
	CTestSystem* m_pSystem = nullptr;

	void SetUp() override
	{
		m_pSystem = new CTestSystem;
		m_spSystem = m_pSystem;
		ASSERT_TRUE(MRTC_GetObjectManager()->RegisterObject(m_spSystem, "SYSTEM"));
		AddTable("BASE", {{"HELLO", "Hello"}, {"GREET", "Hi \xA7p0 and \xA7p1!"}, {"OUTER", "<\xA7LHELLO >"},
							 {"SELF", "again \xA7LSELF"}, {"PING", "\xA7LPONG"}, {"PONG", "\xA7LPING"}});
	}
	void TearDown() override { MRTC_GetObjectManager()->UnregisterObject(m_spSystem, "SYSTEM"); }

	// Appends a table under STRINGTABLES. A second call gets the directory that already exists, so
	// tables stay in the order they were added, and that order decides which one wins for a
	// repeated key.
	void AddTable(const char* _pName, std::initializer_list<std::pair<const char*, const char*>> _lKeys)
	{
		CRegistry* pTables = m_pSystem->m_spRoot->CreateDir("STRINGTABLES");
		spCRegistry spTable = new CRegistry_Dynamic;
		spTable->RenameThisKey(_pName);
		for (auto& Key : _lKeys)
			spTable->AddKey(Key.first, Key.second);
		pTables->AddReg(spTable);
	}
};

// The localized 16-bit text as 8-bit text.
std::string Loc(const char* _pText, int _Length = LOCALIZE_BUFFERLEN)
{
	wchar Buffer[LOCALIZE_BUFFERLEN];
	Localize_Str(_pText, Buffer, _Length);
	std::string s;
	for (int i = 0; Buffer[i]; i++)
		s.push_back(char(Buffer[i]));
	return s;
}
} // namespace

TEST_F(LocalizerTest, ReferencesParametersAndMarkers)
{
	struct SCase
	{
		const char* m_pIn;
		const char* m_pOut;
	};
	// GREET holds two markers: \xA7pa supplies p0, \xA7pb supplies p1 and \xA7pq ends the list, so
	// the dot after it lands behind "Hi Ann and Bob!". A parameter that is not supplied becomes
	// empty. The literals before "cf00red" are split because the hex escape would otherwise take
	// in the following hex digits.
	const SCase lCases[] = {
		{"plain \xA7" "cf00red", "plain \xA7" "cf00red"},
		{"\xA7LHELLO world", "Hello world"},
		{"\xA7LMISSING_KEY", "MISSING_KEY"},
		{"\xA7LGREET\xA7paAnn\xA7pbBob\xA7pq.", "Hi Ann and Bob!."},
		{"\xA7LGREET\xA7paAnn\xA7pqtail", "Hi Ann and !tail"},
		{"x\xA7pyz \xA7LHELLO\xA7Z2", "xyz Hello\xA7Z2"},
		{"\xA7Lgreet", "Hi  and !"},
		{"\xA7LOUTER end", "<Hello > end"},
	};
	for (const SCase& Case : lCases)
		EXPECT_EQ(Loc(Case.m_pIn), Case.m_pOut) << Case.m_pIn;
}

TEST_F(LocalizerTest, LaterTableWinsAndKeysAreFound)
{
	AddTable("PATCH", {{"HELLO", "Howdy"}});
	EXPECT_EQ(Loc("\xA7LHELLO"), "Howdy");
	EXPECT_TRUE(Localize_KeyExists("hello"));
	EXPECT_FALSE(Localize_KeyExists("NOPE"));
	EXPECT_STREQ(Localize_FindKeyValue("NOPE").Str(), "NOPE");
	EXPECT_TRUE(Localize_HasKey("a\xA7LB"));
	EXPECT_FALSE(Localize_HasKey("a\xA7" "cB"));
}

TEST_F(LocalizerTest, SelfReferenceAndCyclesEnd)
{
	// Each expansion of SELF yields "again " and another reference to SELF, so only a limit in the
	// localizer ends it. The result has to fit the buffer with one place left for the terminator.
	std::string Self = Loc("\xA7LSELF");
	EXPECT_EQ(Self.substr(0, 6), "again ");
	EXPECT_LE(Self.size(), size_t(LOCALIZE_BUFFERLEN - 1));
	std::string Ping = Loc("\xA7LPING");
	EXPECT_TRUE(Ping == "\xA7LPING" || Ping == "\xA7LPONG") << Ping;
}

TEST_F(LocalizerTest, BufferLimitsAndLongKeys)
{
	// The length includes the terminator, so 4 leaves room for three characters.
	EXPECT_EQ(Loc("\xA7LHELLO world", 4), "Hel");
	EXPECT_EQ(Loc("no keys here", 3), "no");
	// A name of 252 characters raises the error; 251 is still accepted and, being in no table,
	// comes back as its own name.
	std::string Key = "\xA7L" + std::string(252, 'K');
	EXPECT_EQ(MessageOf([&] { Loc(Key.c_str()); }).substr(0, 32), "Too long localization key name (");
	std::string MaxKey = "\xA7L" + std::string(251, 'K');
	EXPECT_EQ(Loc(MaxKey.c_str()), std::string(251, 'K'));

	CStr Wide = Localize_Str(CStr("\xA7LHELLO"));
	EXPECT_TRUE(Wide.IsUnicode());
	EXPECT_EQ(Wide.Ansi(), CStr("Hello"));
}

TEST(Localizer, WithoutSystemKeysShowTheirNames)
{
	EXPECT_EQ(Loc("\xA7LANY thing"), "ANY thing");
}
