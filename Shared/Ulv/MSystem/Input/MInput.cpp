// The input context core: key states, the event queue, shift keys, mouse state, pad
// mapping and the envelope operations.
#include "Input/MInput.h"
#include "Misc/MConsole_Write.h"
#include "Misc/MRegistry.h"
#include "MRTC_ObjectManager.h"

#include "MRTC_Exception.h"
#include "MRTC_Misc.h"
#include "MRTC_System.h"
#include "MRTC_CallGraph.h"

#include <cstdarg>

// Turns key, mouse and gamepad reports from a back end into queued events and a table of current
// key states. DownKey and UpKey build a scan key word from the code, the modifier keys, the repeat
// state and the axis direction, pass it to QueueScanKey and then record it under its code. Readers
// take events out through KeyPressed and ScanKey, which call the virtual Update so that a back end
// can poll its devices first. Pad mapping is applied on the way into the queue, so the state table
// stays indexed by physical pad codes. The envelope calls go the other way and look up the
// physical pad behind a logical one. Create has to run before events can be queued.
MRTC_IMPLEMENT_UNREGISTERED(CInputContext, CConsoleClient);
MRTC_IMPLEMENT_UNREGISTERED(CInputContextCore, CInputContext);

bool CInputContextCore::ms_bInputSysCreated = false;
int CInputContextCore::ms_nInputContexts = 0;

namespace
{
bool IsJoystickCode(int _Code)
{
	return _Code >= SCANKEY_JOYSTICK_FIRST && _Code <= SCANKEY_JOYSTICK_LAST;
}

bool IsKeyboardCode(int _Code)
{
	return _Code < 128 || (_Code >= 257 && _Code <= 383);
}

enum
{
	KEYSTATE_UP = SCANKEY_UP,
	CODE_LEFTSHIFT = 42,
	CODE_LEFTCTRL = 29,
	// Bits 9-15 of a code argument: shift, control and state bits the core sets itself.
	CODEARG_STATEBITS = 0xFE00,
};
} // namespace

// ---------------------------------------------------------------------------------
// CScanKeyQueue
// ---------------------------------------------------------------------------------
bool CScanKeyQueue::Put(const CScanKey& _Key)
{
	// One slot stays free so that equal indices can mean empty. With the tail at 0 and the head at
	// 63, (63 + 1) % 64 is 0, so the queue counts as full.
	if (IsFull())
		return false;
	m_lKeys[m_iHead] = _Key;
	m_iHead = (m_iHead + 1) % NUM_SLOTS;
	return true;
}

bool CScanKeyQueue::Get(CScanKey& _Key)
{
	if (IsEmpty())
		return false;
	_Key = m_lKeys[m_iTail];
	m_iTail = (m_iTail + 1) % NUM_SLOTS;
	return true;
}

// ---------------------------------------------------------------------------------
// CInputContext
// ---------------------------------------------------------------------------------
void CInputContext::SetIconDefinition(int, const CStr&)
{
}

// ---------------------------------------------------------------------------------
// Construction and life cycle
// ---------------------------------------------------------------------------------
CInputContextCore::CInputContextCore()
	: m_nShiftKeys(0), m_MouseArea(0, 0, 640, 480), m_MouseButtons(0), m_MouseButtonsAcc(0), m_bShowCursor(true),
	  m_bCreated(false), m_pJoinedSystem(nullptr)
{
	// IsPressed tests for a clear up bit, so a zeroed table would read as every key being held.
	for (int i = 0; i < NUM_KEYSTATES; i++)
		m_lKeyStates[i] = KEYSTATE_UP;
	for (int i = 0; i < MAX_SHIFTKEYS; i++)
		m_lShiftKeys[i] = 0;
	for (int i = 0; i < NUM_PADS; i++)
	{
		// Zero means the pad has had no down event yet; IsGamepadActive relies on that.
		m_lPadActivity[i] = 0;
		m_lPadMapping[i] = (signed char)i;
	}
	ms_nInputContexts++;
	ms_bInputSysCreated = true;
}

CInputContextCore::~CInputContextCore()
{
	if (m_bCreated)
	{
		// A destructor must not let an exception out, so one thrown by the console is swallowed
		// here.
		try
		{
			RemoveFromConsole();
		}
		catch (CCException&)
		{
			// The console went first; there is nothing left to remove from.
		}
	}
	LeaveSystem();
	ms_nInputContexts--;
	ms_bInputSysCreated = ms_nInputContexts > 0;
}

// Can be called repeatedly: the derived destructor calls it before it takes down its devices, and
// the core destructor calls it again. Clearing the pointer turns the second call into a no-op.
void CInputContextCore::LeaveSystem()
{
	if (!m_pJoinedSystem)
		return;
	// Only leave the list of the system that is still registered; a system that is
	// gone took its list with it.
	if (MSystem_GetServices() == m_pJoinedSystem)
		m_pJoinedSystem->System_Remove(this);
	else
		LogToSystemLog("(CInputContextCore::LeaveSystem) No system.");
	m_pJoinedSystem = nullptr;
}

void CInputContextCore::Register(CParser& _Parser)
{
	_Parser.RegCommand("in_setgamepadmapping<i_expr>,<i_expr>", &CInputContextCore::Con_SetGamepadMapping, eCallType_Args, SCRIPT_TYPE_VOID);
}

// The first argument is the physical pad and the second the logical pad. Range checking is left to
// SetGamepadMapping, which throws on a bad number.
void CInputContextCore::Con_SetGamepadMapping(const CScriptArgs& _Args, NumStrValue&)
{
	SetGamepadMapping(_Args.GetInt(0), _Args.GetInt(1));
}

CStr CInputContextCore::GetEnvelopeFileName(ISystemServices* _pSystem)
{
	CStr GamePath("nqx1\\");
	CStr ExePath;
	if (_pSystem)
	{
		ExePath = _pSystem->GetExePath();
		if (CRegistry* pEnv = _pSystem->GetEnvironment())
			GamePath = pEnv->GetValue("DEFAULTGAMEPATH", CStr("nqx1\\"));
	}
	// The pieces are joined without adding separators, so the folder parts have to end in a
	// backslash. "data\;more\" as the game path gives "data\Feedback\RumbleEnvelopes.xrg" after
	// the executable folder.
	CStr FirstPath = GamePath.GetStrSep(";");
	return ExePath + FirstPath + "Feedback\\RumbleEnvelopes.xrg";
}

void CInputContextCore::Create(const char*)
{
	MRTC_ProfileScope Scope("CInputContextCore::Create");
	// A second call changes nothing, so the context joins the console and the system once.
	if (m_bCreated)
		return;
	ISystemServices* pSystem = MSystem_GetServices();
	if (!pSystem)
		ThrowError("Create", "No system.");

	MInput_ReadEnvelopeFile(GetEnvelopeFileName(pSystem), m_lspEnvelopes);

	m_spKeyQueue = new CScanKeyQueue;
	if (!m_spKeyQueue)
		ThrowMemError("Create");
	m_spPadEnvelopes = new CPlayerInputEnvelopeInstanceList;
	if (!m_spPadEnvelopes)
		ThrowMemError("Create");
	m_spPadEnvelopes->Create();

	AddToConsole();
	// Set only after AddToConsole has returned. If that call throws, the destructor will not try
	// to remove a client that did not join.
	m_bCreated = true;
	pSystem->System_Add(this);
	// Remembered so that LeaveSystem can tell whether the registered system is still the one
	// joined here.
	m_pJoinedSystem = pSystem;
}

void CInputContextCore::Update()
{
	if (m_spPadEnvelopes)
		m_spPadEnvelopes->Update(MRTC_GetTime());
}

void CInputContextCore::OnRefresh(int)
{
	// Update is virtual, so a refresh reaches the polling of a derived class.
	Update();
}

void CInputContextCore::OnBusy(int)
{
	Update();
}

// ---------------------------------------------------------------------------------
// Events
// ---------------------------------------------------------------------------------
int CInputContextCore::GetCurrentShiftKeyState()
{
	// Reads the state table, so the modifier must have been recorded before the key it modifies.
	// The first press of left shift itself therefore does not carry the shift bit, but a repeat of
	// it does.
	int Shift = 0;
	if (IsPressed(int(CODE_LEFTSHIFT)))
		Shift |= SCANKEY_SHIFT;
	if (IsPressed(int(CODE_LEFTCTRL)))
		Shift |= SCANKEY_CTRL;
	return Shift;
}

uint32 CInputContextCore::AddAxisDirection(uint32 _ScanKey, int _x, int _y)
{
	// Widened to 64 bits because negating the lowest 32-bit integer would overflow.
	int64 ax = (_x < 0) ? -int64(_x) : int64(_x);
	int64 ay = (_y < 0) ? -int64(_y) : int64(_y);
	uint32 Dir = 0;
	// The larger component decides and a tie goes to the vertical one: (-200, 50) gives left,
	// (100, -100) gives up, and (0, 0) gives no direction.
	if (ax > ay)
		Dir = (_x < 0) ? SCANKEY_DIR_LEFT : SCANKEY_DIR_RIGHT;
	else if (_y < 0)
		Dir = SCANKEY_DIR_UP;
	else if (_y > 0)
		Dir = SCANKEY_DIR_DOWN;
	return (_ScanKey & ~uint32(SCANKEY_DIRMASK)) | (Dir << SCANKEY_DIRSHIFT);
}

void CInputContextCore::AddScanKey(CScanKey _Key)
{
	// The result is ignored on purpose of the state table: the state is stored even when the queue
	// had no room.
	QueueScanKey(_Key);
	m_lKeyStates[_Key.GetKey8()] = _Key.m_ScanKey32;
}

void CInputContextCore::DownKey(int _Code, uint16 _Char, fp64 _Time, int, int _x, int _y)
{
	int Code = _Code & SCANKEY_CODEMASK;
	// Drops the state bits a caller may have passed, so that modifier, repeat and up bits come
	// from the core's own table. Key 30 (0x1E) with left shift held becomes 0x21E.
	uint32 ScanKey = uint32(_Code) & ~uint32(CODEARG_STATEBITS);
	if (IsKeyboardCode(Code))
		ScanKey |= uint32(GetCurrentShiftKeyState());

	// Movement and joystick codes are sent again for each new value, so a second down event there
	// is fresh data and not a key repeat.
	bool bNoRepeat = Code == SCANKEY_MOUSEPOS || Code == SCANKEY_MOUSEMOVE || IsJoystickCode(Code);
	// Must look at the state before this event overwrites it below; afterwards the key would
	// always seem to be held already.
	if (IsPressed(Code) && !bNoRepeat)
		ScanKey |= SCANKEY_REPEAT;

	if (IsJoystickCode(Code) && (ScanKey & SCANKEY_AXIS))
		ScanKey = AddAxisDirection(ScanKey, _x, _y);

	CScanKey Key;
	Key.m_ScanKey32 = ScanKey;
	Key.m_Data[0] = _x;
	Key.m_Data[1] = _y;
	Key.m_Time = _Time;
	Key.m_Char = _Char;
	QueueScanKey(Key);

	// Stored even when the queue was full, so IsPressed stays right when events are dropped. The
	// direction is left out because UpKey works it out again from its own x and y.
	m_lKeyStates[Code] = ScanKey & ~uint32(SCANKEY_DIRMASK);

	if (Code == SCANKEY_MOUSEMOVE)
	{
		// Movement saturates: a device reporting huge deltas must not wrap the
		// position or the movement not yet read to the other side.
		m_MousePos.x = M_ClampToInt32(int64(m_MousePos.x) + _x);
		m_MousePos.y = M_ClampToInt32(int64(m_MousePos.y) + _y);
		m_MouseMove.x = M_ClampToInt32(int64(m_MouseMove.x) + _x);
		m_MouseMove.y = M_ClampToInt32(int64(m_MouseMove.y) + _y);
	}
	else if (Code >= SCANKEY_MOUSE1 && Code <= SCANKEY_MOUSE3)
	{
		// The third button gives 1 << 2 = 4. The accumulated mask keeps the bit after a release,
		// so a quick click between two reads is not lost.
		int Bit = 1 << (Code - SCANKEY_MOUSE1);
		m_MouseButtons |= Bit;
		m_MouseButtonsAcc |= Bit;
	}
}

void CInputContextCore::UpKey(int _Code, fp64 _Time, int _x, int _y)
{
	int Code = _Code & SCANKEY_CODEMASK;
	uint32 State = m_lKeyStates[Code];
	// Built from the stored press and not from _Code, so the release carries the same modifier and
	// user shift bits as the press, even if shift was let go in between.
	uint32 ScanKey = (State & ~uint32(SCANKEY_REPEAT)) | SCANKEY_UP;
	// A release of a key that is already up is marked as a repeat. Joystick codes have the mark
	// removed again below.
	if (State & SCANKEY_UP)
		ScanKey |= SCANKEY_REPEAT;
	if (IsJoystickCode(Code))
	{
		ScanKey &= ~uint32(SCANKEY_REPEAT);
		if (ScanKey & SCANKEY_AXIS)
			ScanKey = AddAxisDirection(ScanKey, _x, _y);
	}

	CScanKey Key;
	Key.m_ScanKey32 = ScanKey;
	Key.m_Data[0] = _x;
	Key.m_Data[1] = _y;
	Key.m_Time = _Time;
	QueueScanKey(Key);

	m_lKeyStates[Code] = ScanKey & ~uint32(SCANKEY_DIRMASK);

	// Clears the held mask alone; GetMouseButtonsAcc still reports the press.
	if (Code >= SCANKEY_MOUSE1 && Code <= SCANKEY_MOUSE3)
		m_MouseButtons &= ~(1 << (Code - SCANKEY_MOUSE1));
}

bool CInputContextCore::QueueScanKey(CScanKey _Key)
{
	int Code = _Key.GetKey8();
	bool bJoystick = IsJoystickCode(Code);
	int iPhysical = bJoystick ? (Code - SCANKEY_JOYSTICK_FIRST) / SCANKEY_JOYSTICK_CODESPERPAD : -1;
	// Stamped before the queue and mapping checks and under the physical pad, so a disabled pad or
	// a full queue does not stop a pad from counting as active.
	if (bJoystick && _Key.IsDown())
		m_lPadActivity[iPhysical] = MRTC_SystemInfo::OS_Clock();

	if (!m_spKeyQueue || m_spKeyQueue->IsFull())
		return false;

	if (bJoystick)
	{
		int iLogical = m_lPadMapping[iPhysical];
		// An event from a disabled pad is dropped but reported as handled; false is kept for a
		// queue that is full or missing.
		if (iLogical < 0)
			return true;
		// Moves the code by whole pad blocks and keeps its place within the block. Physical pad 0
		// mapped to logical pad 2 moves up by two blocks.
		int NewCode = (iLogical - iPhysical) * SCANKEY_JOYSTICK_CODESPERPAD + Code;
		if (!IsJoystickCode(NewCode))
		{
			MRTC_Trace("Broken pad mapping %d, %d, %d, %d\n", Code, NewCode, iPhysical, iLogical);
			return true;
		}
		_Key.m_ScanKey32 = (_Key.m_ScanKey32 & ~uint32(SCANKEY_CODEMASK)) | uint32(NewCode);
	}
	m_spKeyQueue->Put(_Key);
	return true;
}

bool CInputContextCore::KeyPressed()
{
	Update();
	return m_spKeyQueue && !m_spKeyQueue->IsEmpty();
}

CScanKey CInputContextCore::ScanKey()
{
	// Loops without sleeping. An event has to come from a derived Update or from something it
	// calls, and before Create there is no queue for it to land in.
	while (!m_spKeyQueue || m_spKeyQueue->IsEmpty())
		Update();
	CScanKey Key;
	m_spKeyQueue->Get(Key);
	m_CurrentKey = Key;
	return Key;
}

// ---------------------------------------------------------------------------------
// Key states and shift keys
// ---------------------------------------------------------------------------------
bool CInputContextCore::IsPressed(int _Code)
{
	// An out-of-range code is not pressed here and not pressed in IsNotPressed, so the two stay
	// opposites for a single code.
	if (_Code < 0 || _Code >= NUM_KEYSTATES)
		return false;
	return (m_lKeyStates[_Code] & KEYSTATE_UP) == 0;
}

bool CInputContextCore::IsNotPressed(int _Code)
{
	if (_Code < 0 || _Code >= NUM_KEYSTATES)
		return true;
	return (m_lKeyStates[_Code] & KEYSTATE_UP) != 0;
}

// The lists' first code is a signed char, as the interface declares it. The language
// leaves va_start over a parameter that undergoes promotion undefined in general;
// x86-64 (and every ABI this builds for) passes such a parameter in a full int slot
// like the codes after it, which is what clang's warning is about.
#if defined(__clang__)
#pragma clang diagnostic push
#pragma clang diagnostic ignored "-Wvarargs"
#endif
// The list must end in 0, or va_arg reads past the arguments. An empty list gives true. Codes are
// narrowed to signed char, so 200 becomes -56, which is out of range and counts as not down.
bool CInputContextCore::IsPressed(signed char _Code, ...)
{
	bool bAll = true;
	va_list Args;
	va_start(Args, _Code);
	for (int Code = _Code; Code != 0; Code = (signed char)va_arg(Args, int))
		if (!IsPressed(Code))
			bAll = false;
	va_end(Args);
	return bAll;
}

// True when none of the listed keys is down. This is not the negation of the list form of
// IsPressed: with one key down and another up, both return false.
bool CInputContextCore::IsNotPressed(signed char _Code, ...)
{
	bool bAll = true;
	va_list Args;
	va_start(Args, _Code);
	for (int Code = _Code; Code != 0; Code = (signed char)va_arg(Args, int))
		if (!IsNotPressed(Code))
			bAll = false;
	va_end(Args);
	return bAll;
}

#if defined(__clang__)
#pragma clang diagnostic pop
#endif

bool CInputContextCore::AddShiftKey(signed char _Code)
{
	// Duplicates are accepted and take a slot each.
	if (m_nShiftKeys >= MAX_SHIFTKEYS)
		return false;
	m_lShiftKeys[m_nShiftKeys++] = _Code;
	return true;
}

bool CInputContextCore::RemoveShiftKey(signed char _Code)
{
	for (int i = 0; i < m_nShiftKeys; i++)
		if (m_lShiftKeys[i] == _Code)
		{
			// Closes the gap so that the first m_nShiftKeys entries stay in use and in order:
			// removing 42 from 42, 29, 42 leaves 29, 42.
			for (int j = i + 1; j < m_nShiftKeys; j++)
				m_lShiftKeys[j - 1] = m_lShiftKeys[j];
			m_nShiftKeys--;
			m_lShiftKeys[m_nShiftKeys] = 0;
			return true;
		}
	return false;
}

// ---------------------------------------------------------------------------------
// Gamepads
// ---------------------------------------------------------------------------------
bool CInputContextCore::IsGamepadValid(int)
{
	return true;
}

// A pad is active for one second after its last down event, and beyond that while no other pad has
// a later one. Two pads used within the last second are both active; after five idle seconds only
// the later one is.
bool CInputContextCore::IsGamepadActive(int _iPhysicalPad)
{
	if (_iPhysicalPad < 0 || _iPhysicalPad >= NUM_PADS)
		return false;
	int64 Last = m_lPadActivity[_iPhysicalPad];
	if (Last != 0)
	{
		fp64 Age = fp64(MRTC_SystemInfo::OS_Clock() - Last);
		if (Age < MRTC_GetSystemInfo().m_CyclesPerSecond)
			return true;
	}
	// The pad with the most recent down event stays active; a later pad wins only with
	// a strictly later time, and a pad that never had one never wins.
	int iMostRecent = -1;
	int64 MostRecent = 0;
	for (int i = 0; i < NUM_PADS; i++)
		if (m_lPadActivity[i] > MostRecent)
		{
			MostRecent = m_lPadActivity[i];
			iMostRecent = i;
		}
	return iMostRecent == _iPhysicalPad;
}

void CInputContextCore::SetGamepadMapping(int _iPhysical, int _iLogical)
{
	if (_iPhysical < 0 || _iPhysical >= NUM_PADS)
		ThrowError("SetGamepadMapping", CStr("Invalid physical pad %d", _iPhysical).Str());
	if (_iLogical > NUM_PADS - 1)
		ThrowError("SetGamepadMapping", CStr("Invalid scancode pad %d", _iLogical).Str());
	// Negative numbers are all stored as -1. Several physical pads may share one logical pad;
	// GetPhysicalPad then picks between them.
	m_lPadMapping[_iPhysical] = (signed char)((_iLogical < 0) ? -1 : _iLogical);
}

int CInputContextCore::GetGamepadMapping(int _iPhysical)
{
	if (_iPhysical < 0 || _iPhysical >= NUM_PADS)
		ThrowError("GetGamepadMapping", CStr("Invalid physical pad %d", _iPhysical).Str());
	return m_lPadMapping[_iPhysical];
}

// A pad that has sent no down event is not active, so the result is -1 and its envelopes do not
// start until it has been used.
int CInputContextCore::GetPhysicalPad(int _iLogicalPad)
{
	for (int i = NUM_PADS - 1; i >= 0; i--)
		if (m_lPadMapping[i] == _iLogicalPad && IsGamepadActive(i))
			return i;
	return -1;
}

// ---------------------------------------------------------------------------------
// Mouse
// ---------------------------------------------------------------------------------
CPnt CInputContextCore::GetMouseMove()
{
	CPnt Move = m_MouseMove;
	m_MouseMove = CPnt(0, 0);
	return Move;
}

static CPnt ClampInto(const CPnt& _Pos, const CRct& _Area)
{
	CPnt Pos = _Pos;
	if (Pos.x < _Area.x0)
		Pos.x = _Area.x0;
	if (Pos.x > _Area.x1)
		Pos.x = _Area.x1;
	if (Pos.y < _Area.y0)
		Pos.y = _Area.y0;
	if (Pos.y > _Area.y1)
		Pos.y = _Area.y1;
	return Pos;
}

CPnt CInputContextCore::GetMousePosition()
{
	// The clamped value is written back so that overshoot does not pile up. With a right edge of
	// 640, moving 50 from 630 stores 640, and moving back by 10 then gives 630 at once.
	m_MousePos = ClampInto(m_MousePos, m_MouseArea);
	return m_MousePos;
}

void CInputContextCore::SetMousePosition(const CPnt& _Pos)
{
	m_MousePos = ClampInto(_Pos, m_MouseArea);
}

void CInputContextCore::SetShowCursor(bool _bShow)
{
	m_bShowCursor = _bShow;
}

bool CInputContextCore::GetShowCursor()
{
	return m_bShowCursor;
}

int CInputContextCore::GetMouseButtons()
{
	return m_MouseButtons;
}

int CInputContextCore::GetMouseButtonsAcc()
{
	int Acc = m_MouseButtonsAcc;
	if (Acc != m_MouseButtons)
		ConsoleWrite(CStr("ButtonAcc %d => %d", Acc, m_MouseButtons));
	// Reset to the held mask and not to 0, so a button that stays down is reported again. After a
	// full click the calls return 1 and then 0.
	m_MouseButtonsAcc = m_MouseButtons;
	return Acc;
}

void CInputContextCore::SetMouseArea(CRct _Area)
{
	m_MouseArea = _Area;
	// The old position may lie outside the new area, so it is clamped right away.
	m_MousePos = ClampInto(m_MousePos, m_MouseArea);
}

// ---------------------------------------------------------------------------------
// Force feedback
// ---------------------------------------------------------------------------------
void CInputContextCore::FlushEnvelopes(int _iPad)
{
	if (m_spPadEnvelopes)
		m_spPadEnvelopes->Clear(GetPhysicalPad(_iPad));
}

void CInputContextCore::FlushEnvelopes()
{
	if (m_spPadEnvelopes)
		m_spPadEnvelopes->ClearAll();
}

void CInputContextCore::RemoveEnvelope(int _iPad, CInputEnvelopeInstance* _pInstance)
{
	if (m_spPadEnvelopes)
		m_spPadEnvelopes->Remove(GetPhysicalPad(_iPad), _pInstance);
}

TPtr<CInputEnvelopeInstance> CInputContextCore::AppendEnvelope(int _iPad, CStr& _Name)
{
	// Envelope instances are kept per physical pad, while callers name the logical one.
	int iPhysical = GetPhysicalPad(_iPad);
	CInputEnvelope* pEnvelope = MInput_FindEnvelope(m_lspEnvelopes, _Name);
	if (iPhysical < 0 || !pEnvelope || !m_spPadEnvelopes)
		return TPtr<CInputEnvelopeInstance>();
	return m_spPadEnvelopes->Append(iPhysical, pEnvelope);
}

TPtr<CInputEnvelopeInstance> CInputContextCore::SetEnvelope(int _iPad, CStr& _Name)
{
	int iPhysical = GetPhysicalPad(_iPad);
	CInputEnvelope* pEnvelope = MInput_FindEnvelope(m_lspEnvelopes, _Name);
	if (iPhysical < 0 || !pEnvelope || !m_spPadEnvelopes)
		return TPtr<CInputEnvelopeInstance>();
	return m_spPadEnvelopes->Set(iPhysical, pEnvelope);
}

// ---------------------------------------------------------------------------------
// Memory cards: this platform has none.
// ---------------------------------------------------------------------------------
void CInputContextCore::ExecuteMemCardOp(CMemCardCallback*)
{
}

void CInputContextCore::SetMemCardProductCode(const CStr& _Code)
{
	m_MemCardProductCode = _Code;
}

int CInputContextCore::GetMaxMemCardNameLength()
{
	return 0;
}

bool CInputContextCore::IsMemCardIdle()
{
	return false;
}

void CInputContextCore::FlushMemCardIO()
{
}

void CInputContextCore::AbortMemCardIO()
{
}

void CInputContextCore::UpdateMemCard()
{
}

// ---------------------------------------------------------------------------------
// Creation by class name
// ---------------------------------------------------------------------------------
TPtr<CInputContext> MCreateInputContext()
{
	TPtr<CReferenceCount> spObj = MRTC_GetObjectManager()->CreateObject("CInputContext_DInput");
	TPtr<CInputContext> spInput = TDynamicCast<CInputContext>(spObj);
	// The cast result is tested instead of the created object, so an object of another class fails
	// here too.
	if (!spInput)
		ThrowError_static("MCreateInputContext", "Failed to create input-object.");
	spInput->Create(nullptr);
	return spInput;
}
