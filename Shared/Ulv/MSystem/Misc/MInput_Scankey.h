// CScanKey: the one input event record of the engine. Every key, mouse, joystick and
// GUI event travels as a CScanKey from the input back end through the input
// context's queue to the console, the key bindings, the line editor and the game.
// Its 32-bit scan key packs a 9-bit code with modifier, state and direction bits;
// the fixed name table turns codes into the key names used by configuration and
// binding scripts ("F1", "JOY0-3", "MWHEELUP") and back.
#ifndef MINPUT_SCANKEY_H
#define MINPUT_SCANKEY_H

#include "MRTC_Str.h"
#include "Mrtc.h"

// Bits of the 32-bit scan key.
enum
{
	SCANKEY_CODEMASK = 0x1FF,        // bits 0-8: the code, 0 to 511
	SCANKEY_SHIFT = 0x200,           // shift held when the key went down
	SCANKEY_CTRL = 0x800,            // control held when the key went down
	SCANKEY_REPEAT = 0x4000,         // the event repeats the key's current state
	SCANKEY_UP = 0x8000,             // released: set for key-up events
	SCANKEY_DIRSHIFT = 16,           // bits 16-19: direction of an axis event
	SCANKEY_DIRMASK = 0xF0000,
	SCANKEY_DIR_LEFT = 1,            // x < 0
	SCANKEY_DIR_RIGHT = 2,           // x > 0
	SCANKEY_DIR_UP = 3,              // y < 0
	SCANKEY_DIR_DOWN = 4,            // y > 0
	SCANKEY_AXIS = 0x100000,         // the code is a joystick axis pair
	SCANKEY_USERSHIFTSHIFT = 16,     // bits 16-31 as a whole: the user shift
};

// Code space of the key codes.
enum
{
	SCANKEY_CODES = 512,             // size of the code space (key-state tables)
	SCANKEY_JOYSTICK_FIRST = 128,    // 16 codes per pad, pad p at 128 + 16 p
	SCANKEY_JOYSTICK_CODESPERPAD = 16,
	SCANKEY_JOYSTICK_LAST = 191,
	SCANKEY_GUI_FIRST = 224,
	SCANKEY_GUI_LAST = 233,
	SCANKEY_MOUSE1 = 240,
	SCANKEY_MOUSE2 = 241,
	SCANKEY_MOUSE3 = 242,
	SCANKEY_MOUSE4 = 243,
	SCANKEY_MWHEELUP = 244,
	SCANKEY_MWHEELDN = 245,
	SCANKEY_MOUSEPOS = 246,
	SCANKEY_MOUSEMOVE = 247,
	SCANKEY_EXTENDEDOFFSET = 128,    // keyboard scan codes 129-255 are moved up by this
	SCANKEY_MLEFT = 496,
	SCANKEY_MRIGHT = 497,
	SCANKEY_MUP = 498,
	SCANKEY_MDOWN = 499,
	SCANKEY_MOUSE5 = 500,
};

// One entry of the scan-code name table. The scan key equals the code in every entry.
class CScanCodeName
{
public:
	int32 m_Code;
	int32 m_ScanKey32;
	const char* m_pName; // static text
};

class CScanKey : public CObj
{
public:
	uint32 m_ScanKey32;  // code and bits (see the SCANKEY_ bits)
	int32 m_Data[2];     // x, y: position or movement of the event
	fp64 m_Time;         // seconds; the device's time stamp, 0 where it gives none
	wchar m_Char;        // the character the key produced, 0 when none

	// A new event is all zero.
	CScanKey() : m_ScanKey32(0), m_Data{0, 0}, m_Time(0.0), m_Char(0) {}

	// The code: scan key AND 0x1FF.
	int GetKey8() const { return int(m_ScanKey32 & SCANKEY_CODEMASK); }
	// The low 16 bits (code, modifier and state bits).
	int GetKey16() const { return int(m_ScanKey32 & 0xFFFF); }
	// The high 16 bits: the user shift (the held mouse buttons for mouse move and
	// position events).
	int GetUserShift() const { return int(m_ScanKey32 >> SCANKEY_USERSHIFTSHIFT); }
	// The modifier and state bits 9-15 moved to bits 1-7.
	int GetStdShift() const { return int((m_ScanKey32 >> 8) & 0xFE); }
	// True for key-down events (the released bit clear).
	bool IsDown() const { return (m_ScanKey32 & SCANKEY_UP) == 0; }
	// True when the event repeats the key's current state.
	bool IsRepeat() const { return (m_ScanKey32 & SCANKEY_REPEAT) != 0; }
	int GetPosX() const { return m_Data[0]; }
	int GetPosY() const { return m_Data[1]; }
	void SetPosX(int _x) { m_Data[0] = _x; }
	void SetPosY(int _y) { m_Data[1] = _y; }
	// True when the character is printable ASCII (32 to 126).
	bool IsASCII() const { return m_Char >= 32 && m_Char <= 126; }
	// The low 8 bits of the character.
	char GetASCII() const { return char(m_Char & 0xFF); }

	// All name comparisons below ignore case; every function accepts any text.

	// Code of the first table entry with the name; 0 when none.
	static int GetScanCode(CStr _Name);
	// "NAME [MODIFIER]": the entry's scan key OR the direction of the modifier word
	// ("DN" 4, "UP" 3, "RGT" 2, "LFT" 1, shifted into bits 16-19; any other word
	// none). 0 when the name is unknown. Blanks around the name and the modifier are
	// ignored.
	static int GetScanKey32(CStr _Text);
	// Splits the text at each "+" and returns the sum of GetScanKey32 of the parts
	// ("CTRL+A" gives 29 + 30 = 59); 0 for an empty text.
	static int GetScanKey32Comb(CStr _Text);
	// Name of the first entry with the code; empty when none.
	static CStr GetScanCodeName(int _Code);
	// Name of the first entry whose code equals the low 16 bits of the scan key (empty
	// when none, so a scan key with modifier or state bits has no name), followed by
	// " LFT", " RGT", " UP" or " DN" for directions 1 to 4 (no suffix without a name).
	static CStr GetScanKey32Name(int _ScanKey32);
	// The static table of GetNumScanCodeNames() entries; never null.
	static const CScanCodeName* GetScanCodeNames();
	// Length of the table: 217.
	static int GetNumScanCodeNames();

	static const CScanCodeName ms_ScanCodeNames[];
	static const int ms_nScanCodeNames;
};

#endif
