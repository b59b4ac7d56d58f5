// The input context: the engine's input interface (CInputContext) and its
// device-independent implementation (CInputContextCore). The core keeps a state word
// for each of the 512 key codes, a queue of CScanKey events (63 waiting at most),
// shift keys, the mouse position, movement and buttons inside a mouse area, the
// mapping of physical gamepads to the pads the game sees, and the force-feedback
// envelopes. A platform back end derives from the core, feeds it events through
// DownKey and UpKey and polls its devices in Update.
//
// The context is a console client (one command, "in_setgamepadmapping") and a
// subsystem of the system object from Create until destruction. Main thread only.
#ifndef MINPUT_H
#define MINPUT_H

#include "Misc/MConsole.h"
#include "Misc/MSubSystem.h"
#include "MMath_Shapes.h"
#include "Misc/MInput_Scankey.h"
#include "Input/MInput_Envelope.h"

class CMemCardCallback;

// ---------------------------------------------------------------------------------
// CScanKeyQueue: a ring of 64 slots; one always stays free, so 63 events can wait.
// ---------------------------------------------------------------------------------
class CScanKeyQueue : public CReferenceCount
{
public:
	enum
	{
		NUM_SLOTS = 64,
	};
	CScanKey m_lKeys[NUM_SLOTS];
	int m_iHead; // slot of the next event put
	int m_iTail; // slot of the oldest event (== head: empty)

	CScanKeyQueue() : m_iHead(0), m_iTail(0) {}
	bool IsEmpty() const { return m_iHead == m_iTail; }
	bool IsFull() const { return ((m_iHead + 1) % NUM_SLOTS) == m_iTail; }
	int Len() const { return (m_iHead - m_iTail + NUM_SLOTS) % NUM_SLOTS; }
	// Appends the event; false (nothing stored) when full.
	bool Put(const CScanKey& _Key);
	// Removes the oldest event into _Key; false (_Key unchanged) when empty.
	bool Get(CScanKey& _Key);
	void Clear() { m_iHead = m_iTail = 0; }
};

// ---------------------------------------------------------------------------------
// CInputContext: the input interface.
// ---------------------------------------------------------------------------------
class CInputContext : public CConsoleClient, public CSubSystem
{
	MRTC_DECLARE;

public:
	// Makes the context usable. The argument text is not used (may be null).
	virtual void Create(const char* _pParams) = 0;
	// Polls the devices and drops finished envelope instances.
	virtual void Update() = 0;

	// ---- Events ----
	// Queues the event and stores its scan key as the state of its code.
	virtual void AddScanKey(CScanKey _Key) = 0;
	// A key went down. _Code holds the code in bits 0-8 and may carry the axis bit and
	// a user shift in bits 16-31; bits 9-15 are ignored. The fourth argument is unused.
	virtual void DownKey(int _Code, uint16 _Char, fp64 _Time, int _Unused, int _x, int _y) = 0;
	// A key went up (bits 9-15 of _Code are ignored).
	virtual void UpKey(int _Code, fp64 _Time, int _x, int _y) = 0;
	// Update, then whether an event waits.
	virtual bool KeyPressed() = 0;
	// Update until an event waits, then removes and returns the oldest. Does not return
	// while no device produces an event.
	virtual CScanKey ScanKey() = 0;

	// ---- Key states ----
	// True when every code of the zero-terminated list (codes 1 to 127) is down.
	virtual bool IsPressed(signed char _Code, ...) = 0;
	// True when the code (0-511; others: false) is down.
	virtual bool IsPressed(int _Code) = 0;
	virtual bool IsNotPressed(signed char _Code, ...) = 0;
	virtual bool IsNotPressed(int _Code) = 0;
	// Up to 16 shift keys; false when full.
	virtual bool AddShiftKey(signed char _Code) = 0;
	// Removes the first occurrence; false, with nothing changed, when not held.
	virtual bool RemoveShiftKey(signed char _Code) = 0;

	// ---- Gamepads ----
	virtual bool IsGamepadValid(int _iPad) = 0;
	virtual bool IsGamepadActive(int _iPhysicalPad) = 0;
	// Physical pad 0-3 ("Invalid physical pad %d"), logical at most 3 ("Invalid
	// scancode pad %d"); a negative logical pad disables the physical one.
	virtual void SetGamepadMapping(int _iPhysical, int _iLogical) = 0;
	virtual int GetGamepadMapping(int _iPhysical) = 0;

	// ---- Mouse ----
	// The movement since the last call, then reset.
	virtual CPnt GetMouseMove() = 0;
	// The position clamped into the mouse area (the clamped value is kept).
	virtual CPnt GetMousePosition() = 0;
	virtual void SetMousePosition(const CPnt& _Pos) = 0;
	virtual void SetShowCursor(bool _bShow) = 0;
	virtual bool GetShowCursor() = 0;
	// Bit n set while button n (code 240 + n, n = 0 to 2) is held.
	virtual int GetMouseButtons() = 0;
	// The buttons that went down since the last call (reset to the held mask).
	virtual int GetMouseButtonsAcc() = 0;
	// Stores the area (edges included) and clamps the position into it.
	virtual void SetMouseArea(CRct _Area) = 0;

	// ---- Force feedback (pads are logical pads) ----
	virtual void FlushEnvelopes(int _iPad) = 0;
	virtual void FlushEnvelopes() = 0;
	virtual void RemoveEnvelope(int _iPad, CInputEnvelopeInstance* _pInstance) = 0;
	// Starts the named envelope (exact, case-sensitive name) beside those playing;
	// null when the pad has no active physical pad or the name is unknown.
	virtual TPtr<CInputEnvelopeInstance> AppendEnvelope(int _iPad, CStr& _Name) = 0;
	// As AppendEnvelope, after stopping the pad's other envelopes.
	virtual TPtr<CInputEnvelopeInstance> SetEnvelope(int _iPad, CStr& _Name) = 0;

	// ---- Memory cards (no storage on this platform) ----
	virtual void ExecuteMemCardOp(CMemCardCallback* _pCallback) = 0;
	virtual void SetMemCardProductCode(const CStr& _Code) = 0;
	virtual int GetMaxMemCardNameLength() = 0;
	virtual bool IsMemCardIdle() = 0;
	virtual void FlushMemCardIO() = 0;
	virtual void AbortMemCardIO() = 0;
	virtual void UpdateMemCard() = 0;

	// Does nothing.
	virtual void SetIconDefinition(int _iIcon, const CStr& _Definition);
};

// ---------------------------------------------------------------------------------
// CInputContextCore
// ---------------------------------------------------------------------------------
class CInputContextCore : public CInputContext
{
	MRTC_DECLARE;

public:
	enum
	{
		NUM_KEYSTATES = SCANKEY_CODES,
		MAX_SHIFTKEYS = 16,
		NUM_PADS = 4,
	};

	uint32 m_lKeyStates[NUM_KEYSTATES]; // latest scan key per code without direction bits
	signed char m_lShiftKeys[MAX_SHIFTKEYS];
	int m_nShiftKeys;
	TPtr<CScanKeyQueue> m_spKeyQueue;   // made by Create
	CScanKey m_CurrentKey;
	CRct m_MouseArea;                   // 0, 0, 640, 480 at start
	CPnt m_MousePos;
	CPnt m_MouseMove;
	int m_MouseButtons;
	int m_MouseButtonsAcc;
	bool m_bShowCursor;
	bool m_bCreated;                    // Create ran: console and subsystem list joined
	ISystemServices* m_pJoinedSystem;           // the system whose list holds us, or null
	int64 m_lPadActivity[NUM_PADS];     // time-stamp count of each pad's last down event
	signed char m_lPadMapping[NUM_PADS]; // logical pad per physical pad, negative: none
	CInputEnvelopeList m_lspEnvelopes;
	TPtr<CPlayerInputEnvelopeInstanceList> m_spPadEnvelopes; // made by Create
	CStr m_MemCardProductCode;

	// True while at least one input context exists.
	static bool ms_bInputSysCreated;
	static int ms_nInputContexts;

	// Initial values; joins nothing, so it can be made by name without a system.
	CInputContextCore();
	// Leaves the console and the subsystem list when joined; never throws.
	~CInputContextCore();

	// Registers "in_setgamepadmapping<i_expr>,<i_expr>".
	void Register(CParser& _Parser) override;

	// Reads the envelopes from "Feedback\RumbleEnvelopes.xrg" under the game data path,
	// makes the queue and the pad lists, joins the console ("No console available.")
	// and the system's subsystem list ("No system." without "SYSTEM").
	void Create(const char* _pParams) override;
	void Update() override;

	void AddScanKey(CScanKey _Key) override;
	void DownKey(int _Code, uint16 _Char, fp64 _Time, int _Unused, int _x, int _y) override;
	void UpKey(int _Code, fp64 _Time, int _x, int _y) override;
	bool KeyPressed() override;
	CScanKey ScanKey() override;

	bool IsPressed(signed char _Code, ...) override;
	bool IsPressed(int _Code) override;
	bool IsNotPressed(signed char _Code, ...) override;
	bool IsNotPressed(int _Code) override;
	bool AddShiftKey(signed char _Code) override;
	bool RemoveShiftKey(signed char _Code) override;

	bool IsGamepadValid(int _iPad) override;
	bool IsGamepadActive(int _iPhysicalPad) override;
	void SetGamepadMapping(int _iPhysical, int _iLogical) override;
	int GetGamepadMapping(int _iPhysical) override;

	CPnt GetMouseMove() override;
	CPnt GetMousePosition() override;
	void SetMousePosition(const CPnt& _Pos) override;
	void SetShowCursor(bool _bShow) override;
	bool GetShowCursor() override;
	int GetMouseButtons() override;
	int GetMouseButtonsAcc() override;
	void SetMouseArea(CRct _Area) override;

	void FlushEnvelopes(int _iPad) override;
	void FlushEnvelopes() override;
	void RemoveEnvelope(int _iPad, CInputEnvelopeInstance* _pInstance) override;
	TPtr<CInputEnvelopeInstance> AppendEnvelope(int _iPad, CStr& _Name) override;
	TPtr<CInputEnvelopeInstance> SetEnvelope(int _iPad, CStr& _Name) override;

	void ExecuteMemCardOp(CMemCardCallback* _pCallback) override;
	void SetMemCardProductCode(const CStr& _Code) override;
	int GetMaxMemCardNameLength() override;
	bool IsMemCardIdle() override;
	void FlushMemCardIO() override;
	void AbortMemCardIO() override;
	void UpdateMemCard() override;

	// Puts an event in the queue, remapping joystick codes to their logical pad. False
	// only when the queue is full (or not made yet).
	virtual bool QueueScanKey(CScanKey _Key);
	// The highest-numbered active physical pad mapped to the logical pad, or -1.
	virtual int GetPhysicalPad(int _iLogicalPad);

	// ---- CSubSystem ----
	void OnRefresh(int _Context) override;
	void OnBusy(int _Context) override;

	// Console command handler.
	void Con_SetGamepadMapping(const CScriptArgs& _Args, NumStrValue& _Result);

	// The path of the envelope file: the system's executable folder, the part of
	// "DEFAULTGAMEPATH" (default "nqx1\") before its first ";", then
	// "Feedback\RumbleEnvelopes.xrg".
	static CStr GetEnvelopeFileName(ISystemServices* _pSystem);

protected:
	// 0x200 while code 42 (left shift) is down, plus 0x800 while code 29 (left control)
	// is down.
	int GetCurrentShiftKeyState();
	// Sets the direction bits of an axis scan key from x and y.
	static uint32 AddAxisDirection(uint32 _ScanKey, int _x, int _y);
	// Leaves the system's subsystem list once (no-op when not joined or the system is
	// gone); never throws.
	void LeaveSystem();
};

// Creates the back end by the class name "CInputContext_DInput", runs its Create
// with no argument text and returns it; CCException "Failed to create input-object."
// when the class does not yield an input context.
TPtr<CInputContext> MCreateInputContext();

#endif
