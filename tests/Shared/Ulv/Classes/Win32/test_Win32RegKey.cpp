// Registry values through CWin32_RegKey and the headless back end's registry: every
// value kind, the errors named after the failing call, keys closed on every road, and
// the registry file with its round trip and its refusal of damaged files.
#include "MWin32_RegKey.h"

#include "TestSupport.h"
#include "WrittenBytes.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <sys/stat.h>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

using NTestSupport::BytesOf;
using NTestSupport::ListOf;

using NTestSupport::FunctionOf;
using NTestSupport::MessageOf;

namespace
{
using NTestSupport::ReadFile;
using NTestSupport::WriteFile;
// Fixture that gives a test its own back end and makes it the active one, so what CWin32_RegKey
// writes lands in m_Backend. A test can then look at the same store from two sides: through the
// class, and with raw handles through SetRaw and GetRaw.
class Win32RegKey : public ::testing::Test
{
protected:
	// Has to be declared before m_Scope, which takes its address. Members are destroyed in reverse
	// order, so the scope ends while the back end still exists.
	CWin32_HeadlessBackend m_Backend;
	CWin32_BackendScope m_Scope {&m_Backend};

	// Memory only, whatever the environment says.
	void SetUp() override { m_Backend.SetRegistryFile(""); }
	// Runs after each test of the fixture, so a handle from Registry_CreateKey or Registry_OpenKey
	// that a test does not close fails that test here, even if its own checks passed.
	void TearDown() override { EXPECT_EQ(m_Backend.GetOpenKeyCount(), 0); }

	// Stores a value of any type straight through the back end.
	void SetRaw(HWin32Key _hRoot, const char* _pPath, const char* _pName, uint32 _Type, const std::vector<uint8>& _lData)
	{
		// A failed ASSERT in this helper leaves the helper, not the calling test, which runs on
		// without the value stored.
		HWin32Key hKey = 0;
		ASSERT_EQ(m_Backend.Registry_CreateKey(_hRoot, _pPath, 0, WIN32_KEY_WRITE, hKey, nullptr), 0u);
		// The helper passes type and bytes on as given. This is how tests store forms that the
		// class's own writers do not produce, such as a text with its terminator.
		EXPECT_EQ(m_Backend.Registry_SetValue(hKey, _pName, _Type, _lData.data(), uint32(_lData.size())), 0u);
		EXPECT_EQ(m_Backend.Registry_CloseKey(hKey), 0u);
	}
	// A value's type and bytes straight from the back end.
	std::vector<uint8> GetRaw(HWin32Key _hRoot, const char* _pPath, const char* _pName, uint32& _Type)
	{
		// If the key cannot be opened the result is empty and _Type keeps the caller's value. An
		// empty result therefore does not tell a missing key from a value without bytes, and a
		// test that checks _Type should expect the key to exist.
		HWin32Key hKey = 0;
		std::vector<uint8> lData;
		if (m_Backend.Registry_OpenKey(_hRoot, _pPath, WIN32_KEY_READ, hKey))
			return lData;
		// The value is read in two steps: the query without a buffer reports the type and the byte
		// count, then the vector is sized and the second query fills it. For the second call Size
		// is the room in the buffer; a Size that is too small would be answered with
		// WIN32ERROR_MORE_DATA.
		uint32 Size = 0;
		m_Backend.Registry_QueryValue(hKey, _pName, &_Type, nullptr, &Size);
		lData.resize(Size);
		m_Backend.Registry_QueryValue(hKey, _pName, nullptr, lData.data(), &Size);
		m_Backend.Registry_CloseKey(hKey);
		return lData;
	}
};


} // namespace

// Checks the root numbers first on the object alone, then by writing through one root and looking
// for the value under two.
TEST_F(Win32RegKey, RootKindsMapToTheirRoots)
{
	// 0, 1 and 2 select a root of their own. The values just outside that range, 3 and -1, fall
	// back to the local machine root instead of failing.
	const std::pair<int, HWin32Key> lCases[] = {
		{0, WIN32_HKEY_LOCAL_MACHINE}, {1, WIN32_HKEY_CURRENT_USER}, {2, WIN32_HKEY_CLASSES_ROOT},
		{3, WIN32_HKEY_LOCAL_MACHINE}, {-1, WIN32_HKEY_LOCAL_MACHINE},
	};
	for (const auto& Case : lCases)
		EXPECT_EQ(CWin32_RegKey(Case.first, CStr("Software")).GetRoot(), Case.second) << Case.first;

	CWin32_RegKey Key(1, CStr("Software\\Zdk"));
	// A null sub key means the base key itself. The store starts empty, so this write also has to
	// create Software\Zdk.
	Key.WriteInt(nullptr, "Count", 3);
	uint32 Type = 0;
	EXPECT_EQ(GetRaw(WIN32_HKEY_CURRENT_USER, "SOFTWARE\\zdk", "count", Type).size(), 4u); // names fold case
	EXPECT_EQ(GetRaw(WIN32_HKEY_LOCAL_MACHINE, "Software\\Zdk", "Count", Type).size(), 0u); // other root untouched
}

// Writes one value of each kind, reads it back through the class, then compares the raw bytes and
// type numbers in the store. The raw check matters because a writer and a reader that were wrong
// in the same way would still agree with each other.
TEST_F(Win32RegKey, EveryValueKindRoundTripsInItsStoredForm)
{
	CWin32_RegKey Key(1, CStr("Software\\Zdk"));
	Key.WriteInt("Tools", "Int", -5);
	Key.WriteStr("Tools", "Text", "abc");
	// U+00E9 comes back as the single byte 0xE9, so the text read below has two bytes and is not
	// UTF-8.
	Key.WriteStr("Tools", "Wide", CStr(u"w\u00e9"));
	// The cast makes the argument a char pointer. A null text is accepted and reads back with
	// length 0.
	Key.WriteStr("Tools", "Empty", (const char*)nullptr);
	Key.WriteData("Tools", "Data", ListOf({1, 0, 255}));
	Key.WriteData(nullptr, nullptr, ListOf({}));   // the base key's default value

	EXPECT_EQ(Key.ReadInt("Tools", "Int"), -5);
	EXPECT_EQ(std::string(Key.ReadStr("Tools", "Text").Str()), "abc");
	EXPECT_EQ(std::string(Key.ReadStr("Tools", "Wide").Str()), "w\xe9");
	EXPECT_EQ(Key.ReadStr("Tools", "Empty").Len(), 0);
	EXPECT_EQ(BytesOf(Key.ReadData("Tools", "Data")), (std::vector<uint8> {1, 0, 255}));
	// The value was written with a null name and is read with an empty one: both name the key's
	// default value.
	EXPECT_EQ(Key.ReadData(nullptr, "").Len(), 0);

	// Stored forms: DWORD little-endian, text without a terminator.
	uint32 Type = 0;
	// -5 is 0xFFFFFFFB as 32 bits; stored with the low byte first that gives FB FF FF FF.
	EXPECT_EQ(GetRaw(WIN32_HKEY_CURRENT_USER, "Software\\Zdk\\Tools", "Int", Type), (std::vector<uint8> {0xFB, 0xFF, 0xFF, 0xFF}));
	EXPECT_EQ(Type, uint32(WIN32_REG_DWORD));
	EXPECT_EQ(GetRaw(WIN32_HKEY_CURRENT_USER, "Software\\Zdk\\Tools", "Text", Type), (std::vector<uint8> {'a', 'b', 'c'}));
	EXPECT_EQ(Type, uint32(WIN32_REG_SZ));
	// The bytes were compared above through ReadData; this call is made for the type it leaves in
	// Type.
	GetRaw(WIN32_HKEY_CURRENT_USER, "Software\\Zdk\\Tools", "Data", Type);
	EXPECT_EQ(Type, uint32(WIN32_REG_BINARY));

	// Text and binary values cross over: a text read as bytes, bytes read as text up
	// to the first zero, a text with its terminator stored read without it.
	EXPECT_EQ(BytesOf(Key.ReadData("Tools", "Text")), (std::vector<uint8> {'a', 'b', 'c'}));
	// The stored bytes are 1, 0, 255. The zero at index 1 ends the text, so one character with the
	// code 1 is left.
	EXPECT_EQ(std::string(Key.ReadStr("Tools", "Data").Str()), "\x01");
	// Stored through the back end because WriteStr leaves the terminator out, as the three bytes
	// of "abc" above show. Here three bytes are stored and two characters must come back.
	SetRaw(WIN32_HKEY_CURRENT_USER, "Software\\Zdk\\Tools", "Ended", WIN32_REG_SZ, {'h', 'i', 0});
	EXPECT_EQ(std::string(Key.ReadStr("Tools", "Ended").Str()), "hi");

	// With both targets the text one takes it.
	CStr Str;
	TList_Vector<uint8> lData;
	Key.ReadRegKey("Tools", "Text", nullptr, &Str, &lData);
	EXPECT_EQ(std::string(Str.Str()), "abc");
	EXPECT_EQ(lData.Len(), 0);

	// A big-endian DWORD is read as its number; a written int takes the first source.
	SetRaw(WIN32_HKEY_CURRENT_USER, "Software\\Zdk", "Big", WIN32_REG_DWORD_BIG_ENDIAN, {0x00, 0x00, 0x01, 0x02});
	// The bytes 00 00 01 02 are taken high byte first, giving 0x102 or 258. Read in the order of a
	// plain DWORD they would give 0x02010000.
	EXPECT_EQ(Key.ReadInt(nullptr, "Big"), 0x102);
	int Value = 9;
	CStr Text("ignored");
	// The sources are passed in the order int, text, data. Both the int and the text are set here,
	// and the later ReadInt shows that the int was stored.
	Key.WriteRegKey(nullptr, "First", &Value, &Text, nullptr);
	EXPECT_EQ(Key.ReadInt(nullptr, "First"), 9);
}

// Offers ReadRegKey different sets of targets for a stored type. A null target means the caller
// cannot take that kind, and a value with no fitting target must raise instead of being converted.
TEST_F(Win32RegKey, TypeMismatchesAndMissingSourcesAreRefused)
{
	// Root number 0 is the local machine, so SetRaw below has to use the same root for "Multi" to
	// land in this key.
	CWin32_RegKey Key(0, CStr("Software\\Zdk"));
	Key.WriteInt(nullptr, "Int", 1);
	Key.WriteStr(nullptr, "Text", "x");
	Key.WriteData(nullptr, "Data", ListOf({1}));
	// Type 7 is one that the class does not read. The table expects "Unknown valuetype" for it
	// even with all three targets offered, unlike a known type that merely lacks its target.
	SetRaw(WIN32_HKEY_LOCAL_MACHINE, "Software\\Zdk", "Multi", 7, {'a', 0, 0});

	struct CCase
	{
		// The three flags choose which targets are passed and which are null. An empty m_pMessage
		// means that the read must succeed, since MessageOf then has no error text to return.
		const char* m_pName;
		bool m_bInt, m_bStr, m_bData;
		const char* m_pMessage;
	};
	// The last row reads "Int" again with its proper target. It shows that the first row fails
	// because of the targets and not because of the stored value.
	const CCase lCases[] = {
		{"Int", false, true, true, "Wrong valuetype"},   {"Text", true, false, false, "Wrong valuetype"},
		{"Data", true, false, false, "Wrong valuetype"}, {"Multi", true, true, true, "Unknown valuetype"},
		{"Int", true, false, false, ""},
	};
	for (const CCase& Case : lCases)
	{
		int Int = 0;
		CStr Str;
		TList_Vector<uint8> lData;
		EXPECT_EQ(MessageOf([&] {
			Key.ReadRegKey(nullptr, Case.m_pName, Case.m_bInt ? &Int : nullptr, Case.m_bStr ? &Str : nullptr,
				Case.m_bData ? &lData : nullptr);
		}),
			Case.m_pMessage)
			<< Case.m_pName;
		// The type is known only after the key has been opened, so the refusal happens with a
		// handle in use. Counting inside the loop ties a leaked handle to its row.
		EXPECT_EQ(m_Backend.GetOpenKeyCount(), 0) << Case.m_pName;
	}

	// Nothing to write creates nothing.
	EXPECT_EQ(MessageOf([&] { Key.WriteRegKey("New", "Name", nullptr, nullptr, nullptr); }), "Nothing to write");
	EXPECT_EQ(MessageOf([&] { Key.ReadInt("New", "Name"); }), "Win32: The system cannot find the file specified.");
}

// Runs each failing call twice, once for the function name in the error and once for its message.
// Both must name the registry call that failed, not the method of the class that made it.
TEST_F(Win32RegKey, FailingCallsAreNamedAfterTheCall)
{
	typedef CWin32_HeadlessBackend B;
	CWin32_RegKey Key(1, CStr("Software\\Zdk"));
	Key.WriteInt(nullptr, "Int", 1);
	struct CCase
	{
		// With -1 the arguments in the row cause the error by themselves. Otherwise the number is
		// an ERegistryCall and m_Error is the code that call is made to return.
		int m_FailCall;    // -1: none
		uint32 m_Error;
		bool m_bWrite;
		const char* m_pSubKey;
		const char* m_pValue;
		const char* m_pFunction;
		const char* m_pMessage;
	};
	// The first three rows fail on their own: a missing key, a missing value, and a path with an
	// empty part between two backslashes. The others use valid arguments, so the injected code is
	// the sole cause. 99999 has no system text, which brings out the message that shows the bare
	// number.
	const CCase lCases[] = {
		{-1, 0, false, "Missing", "Int", "RegOpenKeyEx", "Win32: The system cannot find the file specified."},
		{-1, 0, false, nullptr, "Missing", "RegQueryValueEx", "Win32: The system cannot find the file specified."},
		{-1, 0, true, "Bad\\\\Path", "Int", "RegCreateKeyEx", "Win32: The specified path is invalid."},
		{B::ERegistryCall_Open, WIN32ERROR_ACCESS_DENIED, false, nullptr, "Int", "RegOpenKeyEx", "Win32: Access is denied."},
		{B::ERegistryCall_Query, WIN32ERROR_MORE_DATA, false, nullptr, "Int", "RegQueryValueEx", "Win32: More data is available."},
		{B::ERegistryCall_Create, 99999, true, nullptr, "Int", "RegCreateKeyEx", "Invalid Win32 error code 99999"},
		{B::ERegistryCall_Set, WIN32ERROR_WRITE_FAULT, true, nullptr, "Int", "RegSetValueEx",
			"Win32: The system cannot write to the specified device."},
	};
	for (const CCase& Case : lCases)
	{
		auto Call = [&] {
			if (Case.m_bWrite)
				Key.WriteInt(Case.m_pSubKey, Case.m_pValue, 2);
			else
				Key.ReadInt(Case.m_pSubKey, Case.m_pValue);
		};
		// An injected failure is used up by one call. It is therefore set here for the FunctionOf
		// run and again below for the MessageOf run; without the second one the repeated call
		// would succeed and give an empty message.
		if (Case.m_FailCall >= 0)
			m_Backend.FailNextRegistry(B::ERegistryCall(Case.m_FailCall), Case.m_Error);
		// The runtime puts the source class, none here, in front of the call name.
		EXPECT_EQ(FunctionOf(Call), std::string("::") + Case.m_pFunction) << Case.m_pMessage;
		if (Case.m_FailCall >= 0)
			m_Backend.FailNextRegistry(B::ERegistryCall(Case.m_FailCall), Case.m_Error);
		EXPECT_EQ(MessageOf(Call), Case.m_pMessage);
		EXPECT_EQ(m_Backend.GetOpenKeyCount(), 0) << Case.m_pMessage;
	}
	// The writing rows tried to store 2. Reading 1 shows that neither the failed create nor the
	// failed set changed the value.
	EXPECT_EQ(Key.ReadInt(nullptr, "Int"), 1);
}

// Works on the back end without the class, to fix the rules on which the class depends: a handle
// carries the access it was opened with, and two handles may refer to one key.
TEST_F(Win32RegKey, BackEndKeysFollowAccessRightsAndHandles)
{
	HWin32Key hWrite = 0, hRead = 0, hChild = 0;
	bool bCreated = false;
	ASSERT_EQ(m_Backend.Registry_CreateKey(WIN32_HKEY_CURRENT_USER, "A\\B", 0, WIN32_KEY_WRITE, hWrite, &bCreated), 0u);
	EXPECT_TRUE(bCreated);
	uint8 Byte = 1;
	// The handle was opened for writing alone, so a query is refused before it matters that "V"
	// does not exist yet.
	EXPECT_EQ(m_Backend.Registry_QueryValue(hWrite, "V", nullptr, nullptr, nullptr), uint32(WIN32ERROR_ACCESS_DENIED));
	EXPECT_EQ(m_Backend.Registry_SetValue(hWrite, "V", WIN32_REG_BINARY, &Byte, 1), 0u);
	// A DWORD has to be four bytes long; one byte is refused when the value is set, not later when
	// it is read.
	EXPECT_EQ(m_Backend.Registry_SetValue(hWrite, "D", WIN32_REG_DWORD, &Byte, 1), uint32(WIN32ERROR_INVALID_PARAMETER));
	ASSERT_EQ(m_Backend.Registry_OpenKey(WIN32_HKEY_CURRENT_USER, "a", WIN32_KEY_READ, hRead), 0u); // the parent exists too
	ASSERT_EQ(m_Backend.Registry_OpenKey(hRead, "b", WIN32_KEY_READ, hChild), 0u);                 // relative to an open key
	EXPECT_EQ(m_Backend.Registry_SetValue(hChild, "V", WIN32_REG_BINARY, &Byte, 1), uint32(WIN32ERROR_ACCESS_DENIED));
	uint8 Small[1];
	// Small has room for a byte, but the back end goes by Size. With 0 it answers
	// WIN32ERROR_MORE_DATA and writes the needed size, 1, back into Size.
	uint32 Size = 0;
	EXPECT_EQ(m_Backend.Registry_QueryValue(hChild, "v", nullptr, Small, &Size), uint32(WIN32ERROR_MORE_DATA));
	EXPECT_EQ(Size, 1u);
	HWin32Key hAgain = 0;
	ASSERT_EQ(m_Backend.Registry_CreateKey(WIN32_HKEY_CURRENT_USER, "A\\B", 0, WIN32_KEY_WRITE, hAgain, &bCreated), 0u);
	EXPECT_FALSE(bCreated);
	// Creating an existing key opens it again under a new handle. The two are counted and closed
	// separately, which gives the four open keys expected next.
	EXPECT_NE(hAgain, hWrite);
	EXPECT_EQ(m_Backend.GetOpenKeyCount(), 4);
	for (HWin32Key hKey : {hWrite, hRead, hChild, hAgain})
		EXPECT_EQ(m_Backend.Registry_CloseKey(hKey), 0u);
	// A handle is dead after its first close, so closing it again is an error and not a silent
	// success.
	EXPECT_EQ(m_Backend.Registry_CloseKey(hChild), uint32(WIN32ERROR_INVALID_HANDLE));
	EXPECT_EQ(m_Backend.Registry_CloseKey(WIN32_HKEY_CURRENT_USER), 0u); // a root is never closed
	EXPECT_EQ(m_Backend.Registry_QueryValue(hChild, "V", nullptr, nullptr, nullptr), uint32(WIN32ERROR_INVALID_HANDLE));
}

// ---------------------------------------------------------------------------------
// The registry file
// ---------------------------------------------------------------------------------
namespace
{
// The exact text that SaveRegistryText must produce, byte for byte. A VALUE line holds the quoted
// name, the type number, the byte count and the data in hexadecimal, with "-" for no data: the int
// 7 becomes type 4, size 4, 07000000. Records do not follow the order of writing, since "Count" is
// written first but listed after the default value. "Software" has a line of its own because
// creating Software\Zdk creates its parent too.
const char* g_pGoldenRegistry =
	R"(ZDK Win32 registry 1
KEY HKEY_CURRENT_USER "Software"
KEY HKEY_CURRENT_USER "Software\Zdk"
VALUE "" 3 2 00FF
VALUE "Count" 4 4 07000000
VALUE "Empty" 3 0 -
VALUE "Name" 1 4 61222562
VALUE "Odd %22%25%A7%0A" 1 1 78
KEY HKEY_LOCAL_MACHINE "Zdk"
VALUE "Big" 5 4 00000102
END
)";

// Writes the golden store through the class and the back end.
void WriteGoldenStore(CWin32_HeadlessBackend& _Backend)
{
	// CWin32_RegKey uses the active back end, so the caller must have put _Backend in scope.
	// Otherwise the two halves of the store would end up in different places.
	CWin32_RegKey User(1, CStr("Software\\Zdk"));
	User.WriteInt(nullptr, "Count", 7);
	User.WriteStr(nullptr, "Name", "a\"%b");
	// The quote, the percent sign, the byte 0xA7 and the line feed would upset a line of quoted
	// text; they are saved as %22, %25, %A7 and %0A.
	User.WriteStr(nullptr, "Odd \"%\xA7\n", "x");
	User.WriteData(nullptr, nullptr, ListOf({0x00, 0xFF}));
	User.WriteData(nullptr, "Empty", ListOf({}));
	HWin32Key hKey = 0;
	// Written with raw calls because WriteInt stores the little-endian type. The key must be
	// closed again, as a later test expects no open keys after this function.
	_Backend.Registry_CreateKey(WIN32_HKEY_LOCAL_MACHINE, "Zdk", 0, WIN32_KEY_WRITE, hKey, nullptr);
	const uint8 Big[4] = {0, 0, 1, 2};
	_Backend.Registry_SetValue(hKey, "Big", WIN32_REG_DWORD_BIG_ENDIAN, Big, 4);
	_Backend.Registry_CloseKey(hKey);
}

// Reads the golden values through whichever back end is active. _pWhere goes into the failure
// text, since several stages of a test make the same checks.
void ExpectGoldenStore(const char* _pWhere)
{
	CWin32_RegKey User(1, CStr("Software\\Zdk"));
	EXPECT_EQ(User.ReadInt(nullptr, "Count"), 7) << _pWhere;
	EXPECT_EQ(std::string(User.ReadStr(nullptr, "Name").Str()), "a\"%b") << _pWhere;
	// The name is asked for with "ODD" in capitals, so case folding has to work for names that
	// came from a file as well.
	EXPECT_EQ(std::string(User.ReadStr(nullptr, "ODD \"%\xA7\n").Str()), "x") << _pWhere;
	EXPECT_EQ(BytesOf(User.ReadData(nullptr, nullptr)), (std::vector<uint8> {0x00, 0xFF})) << _pWhere;
	EXPECT_EQ(CWin32_RegKey(0, CStr("Zdk")).ReadInt(nullptr, "Big"), 0x102) << _pWhere;
}
} // namespace

// Saves with one back end and loads with a second one. The second starts with nothing in memory,
// so the values it returns must have come from the file.
TEST(Win32Registry, FileRoundTripKeepsTheGoldenText)
{
	NTestSupport::CTempFolder Temp;
	std::string FileName = Temp.File("registry.txt");
	{
		CWin32_HeadlessBackend Backend;
		CWin32_BackendScope Scope(&Backend);
		Backend.SetRegistryFile(FileName.c_str()); // no file yet: an empty store
		WriteGoldenStore(Backend);
		EXPECT_EQ(Backend.SaveRegistryText(), g_pGoldenRegistry);
	}
	EXPECT_EQ(ReadFile(FileName), g_pGoldenRegistry);
	// The temporary file used for saving must not stay behind after a successful save.
	EXPECT_FALSE(std::ifstream(FileName + ".tmp").good());

	CWin32_HeadlessBackend Backend;
	CWin32_BackendScope Scope(&Backend);
	Backend.SetRegistryFile(FileName.c_str());
	EXPECT_EQ(Backend.GetRegistryFile(), CStr(FileName.c_str()));
	ExpectGoldenStore("after reload");
	// Saving what was loaded gives the same bytes again, so no escape, order or number changes on
	// the way through the file.
	EXPECT_EQ(Backend.SaveRegistryText(), g_pGoldenRegistry);

	// Line ends written by another editor are read too.
	std::string Crlf;
	for (const char* p = g_pGoldenRegistry; *p; p++)
		Crlf += *p == '\n' ? std::string("\r\n") : std::string(1, *p);
	// The text is passed with its length. The last argument is a label that appears in error
	// messages in the place of a file name.
	Backend.LoadRegistryText(reinterpret_cast<const uint8*>(Crlf.data()), Crlf.size(), "crlf");
	ExpectGoldenStore("crlf");
}

// No SetRegistryFile call is made here, so the file name can come from nowhere but the environment
// variable.
TEST(Win32Registry, EnvironmentSettingNamesTheFile)
{
	NTestSupport::CTempFolder Temp;
	std::string FileName = Temp.File("env.txt");
	const char* pOld = getenv("ZDK_WIN32REGISTRY");
	// Copied because the pointer from getenv may stop being valid once setenv changes the
	// variable. pOld itself is kept just to tell a variable that was unset from one that was
	// empty.
	std::string Old = pOld ? pOld : "";
	setenv("ZDK_WIN32REGISTRY", FileName.c_str(), 1);
	{
		CWin32_HeadlessBackend Backend;
		CWin32_BackendScope Scope(&Backend);
		CWin32_RegKey(1, CStr("Zdk")).WriteInt(nullptr, "Value", 5);
	}
	EXPECT_NE(ReadFile(FileName).find("VALUE \"Value\" 4 4 05000000\n"), std::string::npos);

	// A damaged file is reported on every call and never saved over.
	const char* const pDamaged = R"(ZDK Win32 registry 1
KEY HKEY_CURRENT_USER "Zdk"
)";
	// The header and the KEY line are correct, so the missing END line is the one fault in this
	// file.
	WriteFile(FileName, pDamaged);
	{
		CWin32_HeadlessBackend Backend;
		CWin32_BackendScope Scope(&Backend);
		// The second round shows that reporting the fault once does not clear it: a later write
		// must not go through and replace the file.
		for (int i = 0; i < 2; i++)
			EXPECT_NE(MessageOf([] { CWin32_RegKey(1, CStr("Zdk")).WriteInt(nullptr, "Value", 6); }).find("END line is missing"),
				std::string::npos);
		EXPECT_EQ(Backend.GetOpenKeyCount(), 0);
	}
	EXPECT_EQ(ReadFile(FileName), pDamaged);
	// The environment belongs to the whole process, so the old state is put back for the tests
	// that follow, including the case where the variable did not exist.
	if (pOld)
		setenv("ZDK_WIN32REGISTRY", Old.c_str(), 1);
	else
		unsetenv("ZDK_WIN32REGISTRY");
}

// Loads every proper prefix of the golden text over a filled store. A load must take effect as a
// whole or not at all, so the old values have to survive each refusal.
TEST(Win32Registry, EveryTruncationIsRefusedAndChangesNothing)
{
	CWin32_HeadlessBackend Backend;
	CWin32_BackendScope Scope(&Backend);
	Backend.SetRegistryFile("");
	WriteGoldenStore(Backend);
	const std::string Golden = g_pGoldenRegistry;
	// Len runs from 0, an empty text, to one byte short of the full size. In that last case just
	// the line feed after END is missing, and that is refused too.
	for (size_t Len = 0; Len < Golden.size(); Len++)
	{
		std::string Message = MessageOf([&] { Backend.LoadRegistryText(reinterpret_cast<const uint8*>(Golden.data()), Len, "cut"); });
		// rfind with position 0 looks for the prefix at the start alone, so this checks that the
		// message begins with the label and a line number.
		EXPECT_EQ(Message.rfind("Registry file cut, line ", 0), 0u) << Len << ": " << Message;
	}
	ExpectGoldenStore("after the truncations");
	EXPECT_EQ(Backend.GetOpenKeyCount(), 0);

	// The same through a file: refused, and the back end keeps its file and store.
	NTestSupport::CTempFolder Temp;
	std::string FileName = Temp.File("cut.txt");
	WriteFile(FileName, Golden.substr(0, Golden.size() / 2));
	EXPECT_NE(MessageOf([&] { Backend.SetRegistryFile(FileName.c_str()); }), "");
	// The name is still the empty one set above: a file that cannot be loaded does not become the
	// current file.
	EXPECT_EQ(Backend.GetRegistryFile().Len(), 0);
	ExpectGoldenStore("after the cut file");
}

// Feeds in texts with one fault each and looks for the line number together with the reason. Line
// numbers count from 1 and include the header.
TEST(Win32Registry, MalformedTextNamesTheLineAndTheFault)
{
	const std::string Head = R"(ZDK Win32 registry 1
KEY HKEY_CURRENT_USER "Zdk"
)";
	struct CCase
	{
		// A std::string and not a char pointer, because one row contains a zero byte and must keep
		// its full length.
		std::string m_Text;
		const char* m_pFault;
	};
	const CCase lCases[] = {
		{"ZDK Win32 registry 2\nEND\n", "line 1: not a registry file"},
		{"ZDK Win32 registry 1\nKEY HKEY_USERS \"Zdk\"\nEND\n", "line 2: unknown root key"},
		{"ZDK Win32 registry 1\nKEY HKEY_CURRENT_USER Zdk\nEND\n", "line 2: a text must be quoted"},
		{"ZDK Win32 registry 1\nKEY HKEY_CURRENT_USER \"A\\\\B\"\nEND\n", "line 2: malformed key path"},
		{"ZDK Win32 registry 1\nKEY HKEY_CURRENT_USER \"\\A\"\nEND\n", "line 2: malformed key path"},
		{"ZDK Win32 registry 1\nKEY HKEY_CURRENT_USER \"Zdk\"\nKEY HKEY_CURRENT_USER \"ZDK\"\nEND\n", "line 3: key listed twice"},
		{"ZDK Win32 registry 1\nVALUE \"A\" 1 0 -\nEND\n", "line 2: VALUE before any KEY line"},
		{Head + "VALUE \"A\" 1 2 41\nEND\n", "line 3: value size does not match its data"},
		{Head + "VALUE \"A\" 1 4294967295 41\nEND\n", "line 3: value too large"},
		{Head + "VALUE \"A\" 1 0 41\nEND\n", "line 3: value size does not match its data"},
		{Head + "VALUE \"A\" 4 2 0100\nEND\n", "line 3: a DWORD value must hold 4 bytes"},
		{Head + "VALUE \"A\" 1 1 4G\nEND\n", "line 3: value data must be hexadecimal digits"},
		{Head + "VALUE \"A\" 4294967296 1 41\nEND\n", "line 3: a number does not fit 32 bits"},
		{Head + "VALUE \"A\" -1 1 41\nEND\n", "line 3: a number must be decimal digits"},
		{Head + "VALUE \"A%4\" 1 1 41\nEND\n", "line 3: a % escape needs two hexadecimal digits"},
		{Head + "VALUE \"A 1 1 41\nEND\n", "line 3: a quoted text is not closed"},
		{Head + "VALUE \"A\" 1 1 41 extra\nEND\n", "line 3: unexpected text at the end of the line"},
		{Head + "VALUE \"A\"  1 1 41\nEND\n", "line 3: fields must be separated by one blank"},
		{Head + "VALUE \"A\" 1 1\nEND\n", "line 3: a field is missing"},
		{Head + "VALUE \"A\" 1 1 41\nVALUE \"a\" 1 1 42\nEND\n", "line 4: value listed twice in one key"},
		{Head + "DELETE \"A\"\nEND\n", "line 3: unknown record"},
		{Head + "END\nEND\n", "line 4: text after the END line"},
		{Head + "END junk\n", "line 3: unexpected text at the end of the line"},
		{Head + std::string("VALUE \"A\0\" 1 1 41\nEND\n", 23), "line 3: the line holds a zero byte"},
		{Head + "VALUE \"A\" 1 1 41 \nEND\n", "line 3: the line ends with a blank"},
		{Head + "VALUE \"A\" \nEND\n", "line 3: the line ends with a blank"},
		{Head + "VALUE\nEND\n", "line 3: a quoted text is missing"},
		{Head + "VALUE \"A\" 00000000001 1 41\nEND\n", "line 3: a number is too long"},
		{Head + "VALUE \"" + std::string(16384, 'n') + "\" 1 1 41\nEND\n", "line 3: value name too long"},
		{"", "the file is empty"},
		{Head, "the END line is missing"},
	};
	CWin32_HeadlessBackend Backend;
	CWin32_BackendScope Scope(&Backend);
	Backend.SetRegistryFile("");
	for (const CCase& Case : lCases)
	{
		std::string Message =
			MessageOf([&] { Backend.LoadRegistryText(reinterpret_cast<const uint8*>(Case.m_Text.data()), Case.m_Text.size(), "bad"); });
		EXPECT_NE(Message.find(Case.m_pFault), std::string::npos) << Case.m_pFault << " / " << Message;
	}
	// The store was empty at the start and must still save as an empty one, so no row left behind
	// the correct lines that came before its fault.
	EXPECT_EQ(Backend.SaveRegistryText(), "ZDK Win32 registry 1\nEND\n");
}

// Hexadecimal digits are accepted in both cases but written in capitals, so a file with small
// letters changes its text when saved while its bytes stay the same.
TEST(Win32Registry, LowerCaseHexIsReadAndANullTextIsRefused)
{
	CWin32_HeadlessBackend Backend;
	CWin32_BackendScope Scope(&Backend);
	Backend.SetRegistryFile("");
	const std::string Text = "ZDK Win32 registry 1\nKEY HKEY_CURRENT_USER \"Zdk\"\nVALUE \"A\" 3 2 6aff\nEND\n";
	Backend.LoadRegistryText(reinterpret_cast<const uint8*>(Text.data()), Text.size(), "lower");
	EXPECT_EQ(Backend.SaveRegistryText(), "ZDK Win32 registry 1\nKEY HKEY_CURRENT_USER \"Zdk\"\nVALUE \"A\" 3 2 6AFF\nEND\n");
	EXPECT_EQ(MessageOf([&] { Backend.LoadRegistryText(nullptr, 5, "null"); }), "Registry text is null but has a size.");
	// The refused null text must leave the value from the earlier load in place.
	EXPECT_NE(Backend.SaveRegistryText().find("6AFF"), std::string::npos);
}

// Goes through states that a normal run of the class does not reach: handles whose key has
// vanished, a close that fails, and file names that cannot be written or read.
TEST_F(Win32RegKey, KeysGoneFromTheStoreAndUnwritableFilesAreReportedByEveryCall)
{
	// An open key whose entry went away with a reload answers "key deleted".
	HWin32Key hKey = 0, hChild = 0;
	// Opened for reading and writing, so that the query and the set below fail because the key is
	// gone and not for lack of access.
	ASSERT_EQ(m_Backend.Registry_CreateKey(WIN32_HKEY_CURRENT_USER, "Gone", 0, WIN32_KEY_READ | WIN32_KEY_WRITE, hKey, nullptr), 0u);
	uint8 Byte = 1;
	ASSERT_EQ(m_Backend.Registry_SetValue(hKey, "V", WIN32_REG_BINARY, &Byte, 1), 0u);
	// Data without its size is refused.
	EXPECT_EQ(m_Backend.Registry_QueryValue(hKey, "V", nullptr, &Byte, nullptr), uint32(WIN32ERROR_INVALID_PARAMETER));
	const std::string Empty = "ZDK Win32 registry 1\nEND\n";
	// Loading replaces the whole store while hKey is still open. The handle itself stays valid and
	// must still be closed.
	m_Backend.LoadRegistryText(reinterpret_cast<const uint8*>(Empty.data()), Empty.size(), "empty");
	EXPECT_EQ(m_Backend.Registry_QueryValue(hKey, "V", nullptr, nullptr, nullptr), uint32(WIN32ERROR_KEY_DELETED));
	EXPECT_EQ(m_Backend.Registry_SetValue(hKey, "V", WIN32_REG_BINARY, &Byte, 1), uint32(WIN32ERROR_KEY_DELETED));
	EXPECT_EQ(m_Backend.Registry_OpenKey(hKey, "Sub", WIN32_KEY_READ, hChild), uint32(WIN32ERROR_KEY_DELETED));
	EXPECT_EQ(m_Backend.Registry_CreateKey(hKey, "Sub", 0, WIN32_KEY_WRITE, hChild, nullptr), uint32(WIN32ERROR_KEY_DELETED));
	EXPECT_EQ(hChild, HWin32Key(0));
	// This number was not handed out by the back end, so the answer is an invalid handle, as
	// distinct from a known handle whose key was deleted.
	EXPECT_EQ(m_Backend.Registry_OpenKey(HWin32Key(0x7FFF1234), "Sub", WIN32_KEY_READ, hChild), uint32(WIN32ERROR_INVALID_HANDLE));
	// A failing close releases the handle anyway.
	m_Backend.FailNextRegistry(CWin32_HeadlessBackend::ERegistryCall_Close, WIN32ERROR_ACCESS_DENIED);
	EXPECT_EQ(m_Backend.Registry_CloseKey(hKey), uint32(WIN32ERROR_ACCESS_DENIED));
	// The second close finds no such handle, which proves that the failed one released it.
	// TearDown's count of zero depends on that.
	EXPECT_EQ(m_Backend.Registry_CloseKey(hKey), uint32(WIN32ERROR_INVALID_HANDLE));
	// A root opens even while the store holds nothing under it.
	ASSERT_EQ(m_Backend.Registry_OpenKey(WIN32_HKEY_LOCAL_MACHINE, "", WIN32_KEY_READ, hKey), 0u);
	// The error is about the value: the root key itself was opened although the loaded store is
	// empty.
	EXPECT_EQ(m_Backend.Registry_QueryValue(hKey, "V", nullptr, nullptr, nullptr), uint32(WIN32ERROR_FILE_NOT_FOUND));
	EXPECT_EQ(m_Backend.Registry_CloseKey(hKey), 0u);

	// A file in a folder that does not exist: nothing to read, nothing can be written.
	NTestSupport::CTempFolder Temp;
	const std::string Missing = Temp.m_Path + "/no/such/folder/registry.txt";
	// Naming a file that does not exist is no error. The fault shows up at the first change, when
	// the store has to be written out.
	m_Backend.SetRegistryFile(Missing.c_str());
	EXPECT_EQ(m_Backend.Registry_CreateKey(WIN32_HKEY_CURRENT_USER, "Zdk", 0, WIN32_KEY_WRITE, hKey, nullptr),
		uint32(WIN32ERROR_WRITE_FAULT));
	EXPECT_EQ(hKey, HWin32Key(0));
	EXPECT_EQ(m_Backend.GetErrorText(WIN32ERROR_WRITE_FAULT), CStr("The system cannot write to the specified device."));
	// A file that cannot take the new text in its place: the temporary file goes away.
	const std::string Blocked = Temp.File("blocked.txt");
	// The name is set while nothing exists there, which succeeds. The folder made next then takes
	// that name, so the save fails when the new text is to be put in place.
	m_Backend.SetRegistryFile(Blocked.c_str());
	ASSERT_EQ(mkdir(Blocked.c_str(), 0700), 0);
	EXPECT_EQ(m_Backend.Registry_CreateKey(WIN32_HKEY_CURRENT_USER, "Zdk", 0, WIN32_KEY_WRITE, hKey, nullptr),
		uint32(WIN32ERROR_WRITE_FAULT));
	EXPECT_FALSE(std::ifstream(Blocked + ".tmp").good());
	// A folder in place of the file cannot be read.
	EXPECT_EQ(MessageOf([&] { m_Backend.SetRegistryFile(Blocked.c_str()); }),
		std::string("Cannot read registry file ") + Blocked + ".");
	// The name was already Blocked from the earlier call, and the failed call leaves it so.
	EXPECT_EQ(m_Backend.GetRegistryFile(), CStr(Blocked.c_str()));
	// Back to memory alone before Temp goes out of scope, because the fixture's back end lives
	// longer than the folder.
	m_Backend.SetRegistryFile("");
}
