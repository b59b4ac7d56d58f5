// The scan-code name table and the conversions between key names and scan keys.
#include "Misc/MInput_Scankey.h"

// Name, code; the scan key of each entry equals its code.
#define SCANCODE(Name, Code) {Code, Code, Name}
// The 16 codes of one joystick pad; the last character is the offset within the pad.
#define SCANCODE_JOY(Pad, First)                                                              \
	SCANCODE("JOY" #Pad "-0", First + 0), SCANCODE("JOY" #Pad "-1", First + 1),               \
	SCANCODE("JOY" #Pad "-2", First + 2), SCANCODE("JOY" #Pad "-3", First + 3),               \
	SCANCODE("JOY" #Pad "-4", First + 4), SCANCODE("JOY" #Pad "-5", First + 5),               \
	SCANCODE("JOY" #Pad "-6", First + 6), SCANCODE("JOY" #Pad "-7", First + 7),               \
	SCANCODE("JOY" #Pad "-8", First + 8), SCANCODE("JOY" #Pad "-9", First + 9),               \
	SCANCODE("JOY" #Pad "-A", First + 10), SCANCODE("JOY" #Pad "-B", First + 11),             \
	SCANCODE("JOY" #Pad "-C", First + 12), SCANCODE("JOY" #Pad "-D", First + 13),             \
	SCANCODE("JOY" #Pad "-E", First + 14), SCANCODE("JOY" #Pad "-F", First + 15)

// The order matters: a search by code finds the first entry, so the GUI codes that
// carry two names resolve to "GUI_OK", "GUI_CANCEL", "GUI_START" and "GUI_BACK".
const CScanCodeName CScanKey::ms_ScanCodeNames[] = {
	SCANCODE("LEFT", 331), SCANCODE("UP", 328), SCANCODE("RIGHT", 333), SCANCODE("DOWN", 336),
	SCANCODE("INS", 338), SCANCODE("DEL", 339), SCANCODE("HOME", 327), SCANCODE("END", 335),
	SCANCODE("PAGEUP", 329), SCANCODE("PAGEDOWN", 337), SCANCODE("BACKSPACE", 14),
	SCANCODE("RETURN", 28), SCANCODE("TAB", 15), SCANCODE("SPACE", 57), SCANCODE("ESC", 1),

	SCANCODE("F1", 59), SCANCODE("F2", 60), SCANCODE("F3", 61), SCANCODE("F4", 62),
	SCANCODE("F5", 63), SCANCODE("F6", 64), SCANCODE("F7", 65), SCANCODE("F8", 66),
	SCANCODE("F9", 67), SCANCODE("F10", 68), SCANCODE("F11", 87), SCANCODE("F12", 88),

	SCANCODE("SHIFT", 42), SCANCODE("RSHIFT", 54), SCANCODE("CTRL", 29), SCANCODE("RCTRL", 285),
	SCANCODE("ALT", 56), SCANCODE("RALT", 312), SCANCODE("LWIN", 347), SCANCODE("RWIN", 348),
	SCANCODE("APPS", 349), SCANCODE("CAPSLOCK", 58), SCANCODE("PARAGRAPH", 41),

	SCANCODE("1", 2), SCANCODE("2", 3), SCANCODE("3", 4), SCANCODE("4", 5), SCANCODE("5", 6),
	SCANCODE("6", 7), SCANCODE("7", 8), SCANCODE("8", 9), SCANCODE("9", 10), SCANCODE("0", 11),

	SCANCODE("Q", 16), SCANCODE("W", 17), SCANCODE("E", 18), SCANCODE("R", 19), SCANCODE("T", 20),
	SCANCODE("Y", 21), SCANCODE("U", 22), SCANCODE("I", 23), SCANCODE("O", 24), SCANCODE("P", 25),
	SCANCODE("A", 30), SCANCODE("S", 31), SCANCODE("D", 32), SCANCODE("F", 33), SCANCODE("G", 34),
	SCANCODE("H", 35), SCANCODE("J", 36), SCANCODE("K", 37), SCANCODE("L", 38),
	SCANCODE("Z", 44), SCANCODE("X", 45), SCANCODE("C", 46), SCANCODE("V", 47), SCANCODE("B", 48),
	SCANCODE("N", 49), SCANCODE("M", 50),

	SCANCODE_JOY(0, 128), SCANCODE_JOY(1, 144), SCANCODE_JOY(2, 160), SCANCODE_JOY(3, 176),

	SCANCODE("MOUSE1", 240), SCANCODE("MOUSE2", 241), SCANCODE("MOUSE3", 242), SCANCODE("MOUSE4", 243),
	SCANCODE("MWHEELUP", 244), SCANCODE("MWHEELDN", 245), SCANCODE("MOUSEPOS", 246),
	SCANCODE("MOUSEMOVE", 247), SCANCODE("MLEFT", 496), SCANCODE("MRIGHT", 497), SCANCODE("MUP", 498),
	SCANCODE("MDOWN", 499), SCANCODE("MOUSE5", 500), SCANCODE("MOUSE6", 501), SCANCODE("MOUSE7", 502),
	SCANCODE("MOUSE8", 503),

	SCANCODE("GUI_UP", 224), SCANCODE("GUI_DOWN", 225), SCANCODE("GUI_LEFT", 226),
	SCANCODE("GUI_RIGHT", 227), SCANCODE("GUI_OK", 228), SCANCODE("GUI_CANCEL", 229),
	SCANCODE("GUI_START", 232), SCANCODE("GUI_BACK", 233), SCANCODE("GUI_BUTTON0", 228),
	SCANCODE("GUI_BUTTON1", 229), SCANCODE("GUI_BUTTON2", 230), SCANCODE("GUI_BUTTON3", 231),
	SCANCODE("GUI_BUTTON4", 232), SCANCODE("GUI_BUTTON5", 233),

	SCANCODE("NUM-0", 82), SCANCODE("NUM-1", 79), SCANCODE("NUM-2", 80), SCANCODE("NUM-3", 81),
	SCANCODE("NUM-4", 75), SCANCODE("NUM-5", 76), SCANCODE("NUM-6", 77), SCANCODE("NUM-7", 71),
	SCANCODE("NUM-8", 72), SCANCODE("NUM-9", 73), SCANCODE("NUMLOCK", 69), SCANCODE("NUM-SLASH", 309),
	SCANCODE("NUM-MULT", 55), SCANCODE("NUM-MINUS", 74), SCANCODE("NUM-ADD", 78),
	SCANCODE("NUM-ENTER", 284), SCANCODE("NUM-POINT", 83),

	SCANCODE("MINUS", 12), SCANCODE("EQUAL", 13), SCANCODE("LBRACKET", 26), SCANCODE("RBRACKET", 27),
	SCANCODE("SEMICOLON", 39), SCANCODE("APOSTROPHE", 40), SCANCODE("BACKSLASH", 43),
	SCANCODE("COMMA", 51), SCANCODE("POINT", 52), SCANCODE("SLASH", 53), SCANCODE("EXTENDED", 86),
	SCANCODE("PRTSCN", 311), SCANCODE("SCRLOCK", 70), SCANCODE("PAUSE", 325),

	SCANCODE("I-BACK", 362), SCANCODE("I-FORWARD", 361), SCANCODE("I-STOP", 360),
	SCANCODE("I-REFRESH", 359), SCANCODE("I-SEARCH", 357), SCANCODE("I-FAVORITES", 358),
	SCANCODE("I-HOME", 306), SCANCODE("I-MAIL", 364),
	SCANCODE("M-MUTE", 288), SCANCODE("M-VOLUP", 302), SCANCODE("M-VOLDOWN", 304),
	SCANCODE("M-PLAY", 290), SCANCODE("M-STOP", 292), SCANCODE("M-PREV", 272), SCANCODE("M-NEXT", 281),
	SCANCODE("M-MEDIA", 365), SCANCODE("A-MYCOMP", 363), SCANCODE("A-CALC", 289),
};

#undef SCANCODE_JOY
#undef SCANCODE

const int CScanKey::ms_nScanCodeNames = int(sizeof(ms_ScanCodeNames) / sizeof(ms_ScanCodeNames[0]));
static_assert(sizeof(CScanKey::ms_ScanCodeNames) / sizeof(CScanCodeName) == 217, "the scan-code table holds 217 names");

namespace
{
// The first entry with the name (ignoring case), or null.
const CScanCodeName* FindByName(const CStr& _Name)
{
	for (int i = 0; i < CScanKey::ms_nScanCodeNames; i++)
		if (_Name.CompareNoCase(CScanKey::ms_ScanCodeNames[i].m_pName) == 0)
			return &CScanKey::ms_ScanCodeNames[i];
	return nullptr;
}

// The first entry with the code, or null.
const CScanCodeName* FindByCode(int _Code)
{
	for (int i = 0; i < CScanKey::ms_nScanCodeNames; i++)
		if (CScanKey::ms_ScanCodeNames[i].m_Code == _Code)
			return &CScanKey::ms_ScanCodeNames[i];
	return nullptr;
}

// Modifier words of GetScanKey32, indexed by direction.
const char* const g_lpDirectionNames[] = {nullptr, "LFT", "RGT", "UP", "DN"};
} // namespace

int CScanKey::GetScanCode(CStr _Name)
{
	const CScanCodeName* pEntry = FindByName(_Name);
	return pEntry ? pEntry->m_Code : 0;
}

int CScanKey::GetScanKey32(CStr _Text)
{
	// Blanks around the name would otherwise make "CTRL + A" name no key at all.
	_Text.Trim();
	CStr Name = _Text.GetStrSep(" ");
	_Text.Trim();
	const CScanCodeName* pEntry = FindByName(Name);
	if (!pEntry)
		return 0;

	int Direction = 0;
	for (int d = SCANKEY_DIR_LEFT; d <= SCANKEY_DIR_DOWN; d++)
		if (_Text.CompareNoCase(g_lpDirectionNames[d]) == 0)
			Direction = d;
	return pEntry->m_ScanKey32 | (Direction << SCANKEY_DIRSHIFT);
}

int CScanKey::GetScanKey32Comb(CStr _Text)
{
	// Summed as unsigned so that absurdly long combinations wrap instead of overflowing.
	uint32 Sum = 0;
	while (_Text.Len())
		Sum += uint32(GetScanKey32(_Text.GetStrSep("+")));
	return int(Sum);
}

CStr CScanKey::GetScanCodeName(int _Code)
{
	const CScanCodeName* pEntry = FindByCode(_Code);
	return pEntry ? CStr(pEntry->m_pName) : CStr();
}

CStr CScanKey::GetScanKey32Name(int _ScanKey32)
{
	const CScanCodeName* pEntry = FindByCode(_ScanKey32 & 0xFFFF);
	if (!pEntry)
		return CStr();
	CStr Name(pEntry->m_pName);
	int Direction = (uint32(_ScanKey32) & SCANKEY_DIRMASK) >> SCANKEY_DIRSHIFT;
	if (Direction >= SCANKEY_DIR_LEFT && Direction <= SCANKEY_DIR_DOWN)
		Name += CStr(" ") + g_lpDirectionNames[Direction];
	return Name;
}

const CScanCodeName* CScanKey::GetScanCodeNames()
{
	return ms_ScanCodeNames;
}

int CScanKey::GetNumScanCodeNames()
{
	return ms_nScanCodeNames;
}
