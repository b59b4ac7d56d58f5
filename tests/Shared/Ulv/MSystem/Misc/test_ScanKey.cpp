// Scan keys: the name table, the conversions between key names and scan keys, and the
// bit accessors of one event.
#include "Misc/MInput_Scankey.h"

#include <gtest/gtest.h>

#include <string>

namespace
{
// One expected entry of the table. The list is a separate copy of names and codes, so a changed,
// moved or dropped entry in the class's own table shows up as a mismatch.
struct CGoldenName
{
	const char* m_pName;
	// Codes run past 255 (MOUSE8 is 503), so a key needs nine bits, not eight.
	int m_Code;
};

// The whole table, in its order.
const CGoldenName g_lGoldenNames[] = {
	{"LEFT", 331}, {"UP", 328}, {"RIGHT", 333}, {"DOWN", 336}, {"INS", 338}, {"DEL", 339},
	{"HOME", 327}, {"END", 335}, {"PAGEUP", 329}, {"PAGEDOWN", 337}, {"BACKSPACE", 14}, {"RETURN", 28},
	{"TAB", 15}, {"SPACE", 57}, {"ESC", 1}, {"F1", 59}, {"F2", 60}, {"F3", 61}, {"F4", 62}, {"F5", 63},
	{"F6", 64}, {"F7", 65}, {"F8", 66}, {"F9", 67}, {"F10", 68}, {"F11", 87}, {"F12", 88},
	{"SHIFT", 42}, {"RSHIFT", 54}, {"CTRL", 29}, {"RCTRL", 285}, {"ALT", 56}, {"RALT", 312},
	{"LWIN", 347}, {"RWIN", 348}, {"APPS", 349}, {"CAPSLOCK", 58}, {"PARAGRAPH", 41}, {"1", 2},
	{"2", 3}, {"3", 4}, {"4", 5}, {"5", 6}, {"6", 7}, {"7", 8}, {"8", 9}, {"9", 10}, {"0", 11},
	{"Q", 16}, {"W", 17}, {"E", 18}, {"R", 19}, {"T", 20}, {"Y", 21}, {"U", 22}, {"I", 23}, {"O", 24},
	{"P", 25}, {"A", 30}, {"S", 31}, {"D", 32}, {"F", 33}, {"G", 34}, {"H", 35}, {"J", 36}, {"K", 37},
	{"L", 38}, {"Z", 44}, {"X", 45}, {"C", 46}, {"V", 47}, {"B", 48}, {"N", 49}, {"M", 50},
	{"JOY0-0", 128}, {"JOY0-1", 129}, {"JOY0-2", 130}, {"JOY0-3", 131}, {"JOY0-4", 132},
	{"JOY0-5", 133}, {"JOY0-6", 134}, {"JOY0-7", 135}, {"JOY0-8", 136}, {"JOY0-9", 137},
	{"JOY0-A", 138}, {"JOY0-B", 139}, {"JOY0-C", 140}, {"JOY0-D", 141}, {"JOY0-E", 142},
	{"JOY0-F", 143}, {"JOY1-0", 144}, {"JOY1-1", 145}, {"JOY1-2", 146}, {"JOY1-3", 147},
	{"JOY1-4", 148}, {"JOY1-5", 149}, {"JOY1-6", 150}, {"JOY1-7", 151}, {"JOY1-8", 152},
	{"JOY1-9", 153}, {"JOY1-A", 154}, {"JOY1-B", 155}, {"JOY1-C", 156}, {"JOY1-D", 157},
	{"JOY1-E", 158}, {"JOY1-F", 159}, {"JOY2-0", 160}, {"JOY2-1", 161}, {"JOY2-2", 162},
	{"JOY2-3", 163}, {"JOY2-4", 164}, {"JOY2-5", 165}, {"JOY2-6", 166}, {"JOY2-7", 167},
	{"JOY2-8", 168}, {"JOY2-9", 169}, {"JOY2-A", 170}, {"JOY2-B", 171}, {"JOY2-C", 172},
	{"JOY2-D", 173}, {"JOY2-E", 174}, {"JOY2-F", 175}, {"JOY3-0", 176}, {"JOY3-1", 177},
	{"JOY3-2", 178}, {"JOY3-3", 179}, {"JOY3-4", 180}, {"JOY3-5", 181}, {"JOY3-6", 182},
	{"JOY3-7", 183}, {"JOY3-8", 184}, {"JOY3-9", 185}, {"JOY3-A", 186}, {"JOY3-B", 187},
	{"JOY3-C", 188}, {"JOY3-D", 189}, {"JOY3-E", 190}, {"JOY3-F", 191}, {"MOUSE1", 240},
	{"MOUSE2", 241}, {"MOUSE3", 242}, {"MOUSE4", 243}, {"MWHEELUP", 244}, {"MWHEELDN", 245},
	{"MOUSEPOS", 246}, {"MOUSEMOVE", 247}, {"MLEFT", 496}, {"MRIGHT", 497}, {"MUP", 498},
	{"MDOWN", 499}, {"MOUSE5", 500}, {"MOUSE6", 501}, {"MOUSE7", 502}, {"MOUSE8", 503},
	{"GUI_UP", 224}, {"GUI_DOWN", 225}, {"GUI_LEFT", 226}, {"GUI_RIGHT", 227}, {"GUI_OK", 228},
	{"GUI_CANCEL", 229}, {"GUI_START", 232}, {"GUI_BACK", 233}, {"GUI_BUTTON0", 228},
	{"GUI_BUTTON1", 229}, {"GUI_BUTTON2", 230}, {"GUI_BUTTON3", 231}, {"GUI_BUTTON4", 232},
	{"GUI_BUTTON5", 233}, {"NUM-0", 82}, {"NUM-1", 79}, {"NUM-2", 80}, {"NUM-3", 81}, {"NUM-4", 75},
	{"NUM-5", 76}, {"NUM-6", 77}, {"NUM-7", 71}, {"NUM-8", 72}, {"NUM-9", 73}, {"NUMLOCK", 69},
	{"NUM-SLASH", 309}, {"NUM-MULT", 55}, {"NUM-MINUS", 74}, {"NUM-ADD", 78}, {"NUM-ENTER", 284},
	{"NUM-POINT", 83}, {"MINUS", 12}, {"EQUAL", 13}, {"LBRACKET", 26}, {"RBRACKET", 27},
	{"SEMICOLON", 39}, {"APOSTROPHE", 40}, {"BACKSLASH", 43}, {"COMMA", 51}, {"POINT", 52},
	{"SLASH", 53}, {"EXTENDED", 86}, {"PRTSCN", 311}, {"SCRLOCK", 70}, {"PAUSE", 325}, {"I-BACK", 362},
	{"I-FORWARD", 361}, {"I-STOP", 360}, {"I-REFRESH", 359}, {"I-SEARCH", 357}, {"I-FAVORITES", 358},
	{"I-HOME", 306}, {"I-MAIL", 364}, {"M-MUTE", 288}, {"M-VOLUP", 302}, {"M-VOLDOWN", 304},
	{"M-PLAY", 290}, {"M-STOP", 292}, {"M-PREV", 272}, {"M-NEXT", 281}, {"M-MEDIA", 365},
	{"A-MYCOMP", 363}, {"A-CALC", 289},
};

// Copies the text into a std::string, so that comparisons go by content, failures print readably
// and the result outlives the temporary CStr passed in.
std::string S(const CStr& _s)
{
	return _s.Str();
}
} // namespace

// Order is checked as well as content, because a code with two names resolves to whichever entry
// stands first.
TEST(ScanKey, TableMatchesGoldenList)
{
	const int nGolden = int(sizeof(g_lGoldenNames) / sizeof(g_lGoldenNames[0]));
	// Pins the expected list itself, so that an entry lost from both tables at once is still
	// noticed.
	ASSERT_EQ(nGolden, 217);
	// This has to be an ASSERT: the loop below indexes the class's table with this count and would
	// read past the end of a shorter one.
	ASSERT_EQ(CScanKey::GetNumScanCodeNames(), nGolden);
	const CScanCodeName* pTable = CScanKey::GetScanCodeNames();
	ASSERT_NE(pTable, nullptr);
	for (int i = 0; i < nGolden; i++)
	{
		EXPECT_STREQ(pTable[i].m_pName, g_lGoldenNames[i].m_pName) << "entry " << i;
		EXPECT_EQ(pTable[i].m_Code, g_lGoldenNames[i].m_Code) << "entry " << i;
		// The scan key of a table entry is the bare code, with no direction, shift or release bits
		// added.
		EXPECT_EQ(pTable[i].m_ScanKey32, g_lGoldenNames[i].m_Code) << "entry " << i;
	}
}

// Name lookup ignores case but otherwise needs an exact match: "f1" gives 59, while "F1 " with its
// trailing blank gives 0, the same result as an unknown name.
TEST(ScanKey, NameAndCodeLookups)
{
	struct
	{
		const char* m_pName;
		int m_Code;
	} lCases[] = {
		{"F1", 59}, {"f1", 59}, {"joy3-f", 191}, {"Mwheeldn", 245}, {"GUI_BUTTON0", 228},
		{"A-CALC", 289}, {"F13", 0}, {"", 0}, {"F1 ", 0},
	};
	for (const auto& Case : lCases)
		EXPECT_EQ(CScanKey::GetScanCode(Case.m_pName), Case.m_Code) << Case.m_pName;

	// Codes with two names resolve to the earlier one; unused codes have none.
	EXPECT_EQ(S(CScanKey::GetScanCodeName(228)), "GUI_OK");
	EXPECT_EQ(S(CScanKey::GetScanCodeName(229)), "GUI_CANCEL");
	EXPECT_EQ(S(CScanKey::GetScanCodeName(232)), "GUI_START");
	EXPECT_EQ(S(CScanKey::GetScanCodeName(233)), "GUI_BACK");
	// Of the GUI_BUTTON names only 2 and 3 have a code of their own, so 230 comes back under its
	// button name.
	EXPECT_EQ(S(CScanKey::GetScanCodeName(230)), "GUI_BUTTON2");
	// 0 is also the result of a failed name lookup, so it must stay without a name.
	EXPECT_EQ(S(CScanKey::GetScanCodeName(0)), "");
	EXPECT_EQ(S(CScanKey::GetScanCodeName(-1)), "");
	// Negative codes and codes beyond the largest in the table (503) give an empty name.
	EXPECT_EQ(S(CScanKey::GetScanCodeName(1000)), "");
}

// A direction word adds a multiple of 0x10000 to the key code: LFT 1, RGT 2, UP 3, DN 4. "joy0-c
// up" is therefore 140 + 0x30000 = 196748. Unlike the plain name lookup, blanks around the words
// are skipped. An unknown direction is dropped and leaves the key, but an unknown key gives 0 even
// when a valid direction follows.
TEST(ScanKey, ScanKey32FromText)
{
	struct
	{
		const char* m_pText;
		int m_ScanKey;
	} lCases[] = {
		{"joy0-c up", 140 + 0x30000},
		{"JOY0-C UP", 140 + 0x30000},
		{"JOY1-D dn", 157 + 0x40000},
		{"JOY2-E Rgt", 174 + 0x20000},
		{"JOY3-F lft", 191 + 0x10000},
		{"F1 SIDEWAYS", 59},
		{"F1", 59},
		{"F13", 0},
		{"F13 UP", 0},
		{"", 0},
		{"  ESC  ", 1},
		{"MOUSE1  UP", 240 + 0x30000},
	};
	for (const auto& Case : lCases)
		EXPECT_EQ(CScanKey::GetScanKey32(Case.m_pText), Case.m_ScanKey) << Case.m_pText;
}

// Parts are summed, not kept apart, so different texts can share a value: CTRL+A is 29 + 30 = 59,
// which is also F1. Empty and unknown parts add 0. A direction belongs to the part it follows and
// is carried into the sum.
TEST(ScanKey, CombinationsAddTheirParts)
{
	struct
	{
		const char* m_pText;
		int m_ScanKey;
	} lCases[] = {
		{"CTRL+A", 59},
		{"ctrl+shift+a", 29 + 42 + 30},
		{"CTRL + A", 59},
		{"A", 30},
		{"", 0},
		{"+", 0},
		{"CTRL+", 29},
		{"CTRL+NOSUCHKEY", 29},
		{"JOY0-C UP+SHIFT", 140 + 0x30000 + 42},
	};
	for (const auto& Case : lCases)
		EXPECT_EQ(CScanKey::GetScanKey32Comb(Case.m_pText), Case.m_ScanKey) << Case.m_pText;
}

// The reverse conversion. An unknown direction (5) is left out and the key is still named, but a
// shift or release bit makes the whole name empty, as does a missing key.
TEST(ScanKey, ScanKey32Names)
{
	struct
	{
		int m_ScanKey;
		const char* m_pName;
	} lCases[] = {
		{140 + 0x30000, "JOY0-C UP"},
		{140 + 0x10000, "JOY0-C LFT"},
		{140 + 0x20000, "JOY0-C RGT"},
		{140 + 0x40000, "JOY0-C DN"},
		{140 + 0x50000, "JOY0-C"},
		{30, "A"},
		{30 + 0x200, ""},    // A with shift
		{30 + 0x8000, ""},   // A released
		{0, ""},
		{0x30000, ""},       // a direction without a key
		{int(0xFFFFFFFF), ""},
	};
	for (const auto& Case : lCases)
		EXPECT_EQ(S(CScanKey::GetScanKey32Name(Case.m_ScanKey)), Case.m_pName) << Case.m_ScanKey;

	// Every name of the table survives the round trip through its scan key, except
	// the second names of the GUI codes, which come back as the first.
	for (int i = 0; i < CScanKey::GetNumScanCodeNames(); i++)
	{
		const CScanCodeName& Entry = CScanKey::GetScanCodeNames()[i];
		int ScanKey = CScanKey::GetScanKey32(CStr(Entry.m_pName) + " UP");
		// The expected name is looked up by code instead of taken from the entry, which covers the
		// shared codes: GUI_BUTTON0 becomes 228 and returns as "GUI_OK UP".
		std::string Expected = S(CScanKey::GetScanCodeName(Entry.m_Code)) + " UP";
		EXPECT_EQ(S(CScanKey::GetScanKey32Name(ScanKey)), Expected) << Entry.m_pName;
	}
}

TEST(ScanKey, EventAccessors)
{
	CScanKey Key;
	EXPECT_EQ(Key.m_ScanKey32, 0u);
	EXPECT_EQ(Key.GetPosX(), 0);
	EXPECT_EQ(Key.GetPosY(), 0);
	EXPECT_EQ(Key.m_Time, 0.0);
	EXPECT_EQ(Key.m_Char, 0);
	// Down is the absence of the release bit 0x8000, so a fresh event counts as pressed.
	EXPECT_TRUE(Key.IsDown());
	EXPECT_FALSE(Key.IsRepeat());

	// Code 0x123, shift, control, repeat, released, direction 3, user shift 0xABCD.
	Key.m_ScanKey32 = 0xABC30000u | 0x8000 | 0x4000 | 0x800 | 0x200 | 0x123;
	// Despite the name, nine bits are kept: 0xCB23 & 0x1FF = 0x123.
	EXPECT_EQ(Key.GetKey8(), 0x123);
	EXPECT_EQ(Key.GetKey16(), 0xCB23);
	// The whole upper word, so the direction 3 appears as its lowest digit.
	EXPECT_EQ(Key.GetUserShift(), 0xABC3);
	// The second byte of the low word is 0xCB, but its lowest bit is bit 8 of the key code 0x123
	// and is masked out, leaving 0xCA.
	EXPECT_EQ(Key.GetStdShift(), 0xCA); // bits 9, 11, 14, 15 moved to 1, 3, 6, 7
	EXPECT_FALSE(Key.IsDown());
	EXPECT_TRUE(Key.IsRepeat());

	Key.SetPosX(-5);
	Key.SetPosY(7);
	// Both positions are set before either is read, so this also shows that setting Y leaves X and
	// its sign alone.
	EXPECT_EQ(Key.GetPosX(), -5);
	EXPECT_EQ(Key.GetPosY(), 7);

	struct
	{
		// Held as an int so that a failure prints the number and not a character.
		int m_Char;
		bool m_bASCII;
	} lChars[] = {{31, false}, {32, true}, {65, true}, {126, true}, {127, false}, {0x141, false}};
	// Covers both edges of the printable range 32 to 126. 0x141 must fail although its low byte is
	// a printable 0x41, so the test has to look at the full character.
	for (const auto& c : lChars)
	{
		Key.m_Char = wchar(c.m_Char);
		EXPECT_EQ(Key.IsASCII(), c.m_bASCII) << c.m_Char;
	}
	Key.m_Char = wchar(0x141);
	// GetASCII just keeps the low byte, here 'A', even for a character that IsASCII rejects;
	// callers need to ask IsASCII first.
	EXPECT_EQ(Key.GetASCII(), char(0x41));
}
