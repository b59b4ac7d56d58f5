// The event back end: devices for the main window, turning buffered device events
// into key events of the input context core.
#include "Input/MInput_DInput.h"
#include "Input/MInput_EventSource.h"
#include "Misc/MConsole_Write.h"
#include "Misc/MRegistry.h"
#include "MRTC_ObjectManager.h"
#include "MRTC_System.h"

#include "MRTC_Exception.h"
#include "MRTC_Misc.h"
#include "MRTC_CallGraph.h"

#include <cmath>

// Reads keyboard, mouse and joysticks through a device source and reports what they do to the
// input context core as DownKey and UpKey calls. Update drives it: it rebuilds the devices when
// the main window changes, reads each device and hands it its feedback force. The keyboard passes
// events straight on, while the mouse and joystick also turn movement into key presses whose
// releases come later from countdowns. Devices keep a plain pointer to the context, so they are
// destroyed before it goes away. DI_DestroyDevices clears the window as well, which lets the next
// Update start afresh.
MRTC_IMPLEMENT_UNREGISTERED(CDI_Device, CReferenceCount);
MRTC_IMPLEMENT_DYNAMIC(CDI_Device_Keyboard, CReferenceCount);
MRTC_IMPLEMENT_DYNAMIC(CDI_Device_Mouse, CReferenceCount);
MRTC_IMPLEMENT_DYNAMIC(CDI_Device_Joystick, CReferenceCount);
MRTC_IMPLEMENT_DYNAMIC(CInputContext_DInput, CReferenceCount);

namespace
{
const char* const g_pDashes = "-------------------------------------------------------------------";

enum
{
	// Byte offsets in the mouse state: three axes of four bytes each, then eight buttons of one
	// byte each.
	MOUSE_OFS_X = 0,
	MOUSE_OFS_Y = 4,
	MOUSE_OFS_Z = 8,
	MOUSE_OFS_BUTTON0 = 12,
	MOUSE_OFS_BUTTON7 = 19,
	MOVE_THRESHOLD = 2,      // counts of movement before a movement key presses
	JOY_OFS_POV = 32,
	JOY_OFS_BUTTON = 48,
	JOY_AXIS_FIRSTCODE = 140 - 128, // axis pair p of a pad at +12 + p
	// Compared with shaped values of up to 255. After the dead zone and the cubic curve, one axis
	// alone has to be pushed about 81 percent of the way to pass it.
	JOY_DIR_THRESHOLD = 128,
	AXIS_CENTRE = 0x8000,
};

const fp64 RELEASE_DELAY = 0.05; // a generated release is stamped this after the press

// The movement keys in countdown order.
const int g_lMoveKeyCodes[CDI_Device_Mouse::NUM_MOVEKEYS] = {SCANKEY_MLEFT, SCANKEY_MRIGHT, SCANKEY_MUP, SCANKEY_MDOWN};
} // namespace

// ---------------------------------------------------------------------------------
// Data formats
// ---------------------------------------------------------------------------------
bool CInputDataFormat::AddObject(uint32 _Kind, uint32 _Offset, bool _bButtonGuid)
{
	// A full format is left unchanged.
	if (m_nObjects >= MAX_OBJECTS)
		return false;
	CObjectFormat& Obj = m_lObjects[m_nObjects++];
	Obj.m_Kind = _Kind;
	Obj.m_Offset = _Offset;
	Obj.m_bButtonGuid = _bButtonGuid;
	return true;
}

CInputDataFormat CInputDataFormat::Keyboard()
{
	CInputDataFormat Format;
	Format.m_Standard = STANDARD_KEYBOARD;
	// One byte per key, so an event's offset is the key number.
	Format.m_DataSize = 256;
	return Format;
}

CInputDataFormat CInputDataFormat::Mouse()
{
	CInputDataFormat Format;
	Format.m_Standard = STANDARD_MOUSE;
	Format.m_Flags = 0; // relative axes: movements
	// Without the absolute-axis flag the events carry distances moved, which Read adds up through
	// SCANKEY_MOUSEMOVE.
	Format.m_DataSize = 20;
	return Format;
}

// A source registered with the object manager takes precedence; otherwise an event source with one
// keyboard and one mouse is made. The output stays null unless Open succeeds, so the caller can
// try again with another version.
uint32 MInput_CreateDeviceSource(void* _hInstance, uint32 _Version, TPtr<IInputDeviceSource>& _spSource)
{
	_spSource = nullptr;
	TPtr<CReferenceCount> spObj = MRTC_GetObjectManager()->GetRegisteredObject("SYSTEM.INPUTDEVICESOURCE");
	TPtr<IInputDeviceSource> spSource = TDynamicCast<IInputDeviceSource>(spObj);
	if (!spSource)
	{
		TPtr<CInputEventSource> spScripted = new CInputEventSource;
		if (!spScripted)
			return INPUTRESULT_OUTOFMEMORY;
		spScripted->AddKeyboard();
		spScripted->AddMouse();
		spSource = spScripted.Get();
	}
	uint32 Result = spSource->Open(_hInstance, _Version);
	if (!InputFailed(Result))
		_spSource = spSource;
	return Result;
}

// ---------------------------------------------------------------------------------
// CDI_Device
// ---------------------------------------------------------------------------------
CDI_Device::CDI_Device() : m_pContext(nullptr), m_hWnd(nullptr), m_LastForce(0.0f)
{
}

CDI_Device::~CDI_Device()
{
	Destroy();
}

// Gives the device back before dropping the reference. It does nothing when there is no device, so
// Create, DI_DestroyDevices and the destructor can all call it.
void CDI_Device::Destroy()
{
	if (m_spDevice)
	{
		m_spDevice->Unacquire();
		m_spDevice = nullptr;
	}
}

bool CDI_Device::Create(CInputContext_DInput* _pContext, void* _hWnd, IInputDeviceSource* _pSource, uint32 _DeviceID, int)
{
	// Lets go of a device from an earlier Create, so the object can be set up again.
	Destroy();
	m_pContext = _pContext;
	m_hWnd = _hWnd;
	m_spSource = _pSource;
	if (!_pSource)
		return false;
	TPtr<IInputDevice> spDevice;
	if (InputFailed(_pSource->CreateDevice(_DeviceID, spDevice)) || !spDevice)
		return false;
	m_spDevice = spDevice;
	// On failure here the opened device is still held; DI_CreateDevice calls Destroy after a
	// failed Create.
	if (InputFailed(m_spDevice->GetCapabilities(m_Caps)))
		return false;
	return true;
}

bool CDI_Device::SetBufferSize(int _nEvents)
{
	return m_spDevice && !InputFailed(m_spDevice->SetBufferSize(_nEvents));
}

bool CDI_Device::SetDataFormat(const CInputDataFormat& _Format)
{
	if (!m_spDevice)
		return false;
	uint32 Result = m_spDevice->SetDataFormat(_Format);
	if (InputFailed(Result))
	{
		LogToSystemLog(CStr("(CDI_Device::SetDataFormat) ") + CInputContext_DInput::DI_MessageStr(int(Result)));
		return false;
	}
	return true;
}

void CDI_Device::Read()
{
}

void CDI_Device::SetForce(fp32 _Force)
{
	m_LastForce = _Force;
}

// _nEvents is the room in the array on entry and the number of events on return. It is set to 0
// first, so a failing path leaves no stale count behind.
uint32 CDI_Device::ReadBuffered(CInputDeviceEvent* _pEvents, int& _nEvents)
{
	int nRoom = _nEvents;
	_nEvents = 0;
	if (!m_spDevice)
		return INPUTRESULT_NOTINITIALIZED;
	int n = nRoom;
	uint32 Result = m_spDevice->GetDeviceData(_pEvents, n);
	if (Result == INPUTRESULT_INPUTLOST || Result == INPUTRESULT_NOTACQUIRED)
	{
		// Focus or the device was lost; its events are gone. Take it back for the next
		// read.
		m_spDevice->Acquire();
		// The error is returned even though the device may be back, so the caller skips this round
		// and reads again at the next update.
		return Result;
	}
	if (InputFailed(Result))
		return Result;
	// A source must not claim more events than there was room for.
	_nEvents = (n < 0) ? 0 : ((n > nRoom) ? nRoom : n);
	return Result;
}

void CDI_Device::LogCapabilities()
{
	if (!m_spDevice)
		return;
	CInputDeviceInfo Info;
	m_spDevice->GetDeviceInfo(Info);
	LogToSystemLog(CStr("%s (%s):", Info.m_InstanceName.Str(), Info.m_ProductName.Str()));
	LogToSystemLog(CStr("  Type                     %.8x", m_Caps.m_DevType));
	LogToSystemLog(CStr("  Attached                 %s", (m_Caps.m_Flags & INPUTCAPS_ATTACHED) ? "Y" : "N"));
	// The attached flag has its own line above, so the flag section appears only when some other
	// flag is set.
	if (m_Caps.m_Flags & ~uint32(INPUTCAPS_ATTACHED))
	{
		static const struct
		{
			uint32 m_Flag;
			const char* m_pText;
		} s_lFlags[] = {
			{INPUTCAPS_DEADBAND, "                           Deadband"},
			{INPUTCAPS_EMULATED, "                           Emulated"},
			{INPUTCAPS_FORCEFEEDBACK, "                           Forcefeedback"},
			{INPUTCAPS_FFFADE, "                           FFFade"},
			{INPUTCAPS_FFATTACK, "                           FFAttack"},
			{INPUTCAPS_POLLEDDATAFORMAT, "                           Polled data format"},
			{INPUTCAPS_POLLEDDEVICE, "                           Polled device"},
			{INPUTCAPS_POSNEGCOEFFICIENTS, "                           POSNEGCOEFFICIENTS"},
			{INPUTCAPS_POSNEGSATURATION, "                           POSNEGSATURATION"},
			{INPUTCAPS_SATURATION, "                           SATURATION"},
		};
		LogToSystemLog(CStr("  Flags                    %.8x", m_Caps.m_Flags));
		for (const auto& Flag : s_lFlags)
			if (m_Caps.m_Flags & Flag.m_Flag)
				LogToSystemLog(Flag.m_pText);
	}
	// From here on, values of zero are left out of the log.
	if (m_Caps.m_nAxes)
		LogToSystemLog(CStr("  Axes                     %.8x", m_Caps.m_nAxes));
	if (m_Caps.m_nButtons)
		LogToSystemLog(CStr("  Buttons                  %.8x", m_Caps.m_nButtons));
	if (m_Caps.m_nPOVs)
		LogToSystemLog(CStr("  POVs                     %.8x", m_Caps.m_nPOVs));
	if (m_Caps.m_FFMinTimeResolution)
		LogToSystemLog(CStr("  FFMinTimeResolution      %.8x", m_Caps.m_FFMinTimeResolution));
	if (m_Caps.m_FirmwareRevision)
		LogToSystemLog(CStr("  Firmware Revision        %.8x", m_Caps.m_FirmwareRevision));
	if (m_Caps.m_HardwareRevision)
		LogToSystemLog(CStr("  Hardware Revision        %.8x", m_Caps.m_HardwareRevision));
	if (m_Caps.m_FFDriverVersion)
		LogToSystemLog(CStr("  Driver Version           %.8x", m_Caps.m_FFDriverVersion));
}

// ---------------------------------------------------------------------------------
// Keyboard
// ---------------------------------------------------------------------------------
bool CDI_Device_Keyboard::Create(CInputContext_DInput* _pContext, void* _hWnd, IInputDeviceSource* _pSource, uint32 _DeviceID, int _iPad)
{
	if (!CDI_Device::Create(_pContext, _hWnd, _pSource, _DeviceID, _iPad))
		return false;
	SetBufferSize(BUFFER_EVENTS);
	SetDataFormat(CInputDataFormat::Keyboard());
	// DirectInput wants the cooperative level set while the device is not acquired, so it is given
	// back first and taken again afterwards.
	m_spDevice->Unacquire();
	// A refused cooperative level leaves the keyboard unacquired; it still counts as
	// created.
	if (!InputFailed(m_spDevice->SetCooperativeLevel(m_hWnd, INPUTCOOP_NONEXCLUSIVE | INPUTCOOP_FOREGROUND | INPUTCOOP_NOWINKEY)))
		m_spDevice->Acquire();
	return true;
}

void CDI_Device_Keyboard::Read()
{
	CInputDeviceEvent lEvents[BUFFER_EVENTS];
	int nEvents = BUFFER_EVENTS;
	// A failed read delivers nothing this time; ReadBuffered has already tried to take a lost
	// device back.
	if (InputFailed(ReadBuffered(lEvents, nEvents)))
		return;
	for (int i = 0; i < nEvents; i++)
	{
		const CInputDeviceEvent& Event = lEvents[i];
		// The standard keyboard format has objects 0-255 only.
		if (Event.m_Offset > 255)
			continue;
		int Code = int(Event.m_Offset);
		// Moves the upper keys away from the codes of other devices. Left as it is, offset 240
		// would land on the first mouse button.
		if (Code >= 129)
			Code += SCANKEY_EXTENDEDOFFSET;
		// Time stamps are in milliseconds and the core is given seconds: 2500 becomes 2.5.
		fp64 Time = fp64(Event.m_TimeStamp) * 0.001;
		// Bit 7 set means the key went down, clear means it went up.
		if (Event.m_Data & 0x80)
			m_pContext->DownKey(Code, 0, Time, 1, 0, 0);
		else
			m_pContext->UpKey(Code, Time, 0, 0);
	}
}

// ---------------------------------------------------------------------------------
// Mouse
// ---------------------------------------------------------------------------------
CDI_Device_Mouse::CDI_Device_Mouse()
{
	for (int i = 0; i < NUM_MOVEKEYS; i++)
	{
		// -1 marks a key with no release pending; CountDownMoveKeys skips it.
		m_lMoveCountdown[i] = -1;
		m_lMoveTime[i] = 0.0;
	}
}

bool CDI_Device_Mouse::Create(CInputContext_DInput* _pContext, void* _hWnd, IInputDeviceSource* _pSource, uint32 _DeviceID, int _iPad)
{
	if (!CDI_Device::Create(_pContext, _hWnd, _pSource, _DeviceID, _iPad))
		return false;
	SetBufferSize(BUFFER_EVENTS);
	SetDataFormat(CInputDataFormat::Mouse());
	m_spDevice->Unacquire();
	// As with the keyboard, a refused level leaves the mouse unacquired but still created.
	if (!InputFailed(m_spDevice->SetCooperativeLevel(m_hWnd, INPUTCOOP_EXCLUSIVE | INPUTCOOP_FOREGROUND)))
		m_spDevice->Acquire();
	return true;
}

// Each further strong movement presses the key again and restarts its countdown, so the release
// comes after a run of reads without such a movement.
void CDI_Device_Mouse::PressMoveKey(int _iKey, fp64 _Time, int _x, int _y)
{
	m_pContext->DownKey(g_lMoveKeyCodes[_iKey], 0, _Time, 1, _x, _y);
	m_lMoveCountdown[_iKey] = MOVEKEY_COUNTDOWN;
	m_lMoveTime[_iKey] = _Time;
}

// Runs once at the end of each successful read, so the countdown measures reads and not time.
void CDI_Device_Mouse::CountDownMoveKeys()
{
	for (int i = 0; i < NUM_MOVEKEYS; i++)
	{
		if (m_lMoveCountdown[i] <= 0)
			continue;
		if (--m_lMoveCountdown[i] == 0)
		{
			// Stamped relative to the last press and not to the current read: a press at 2.00 s is
			// released at 2.05 s.
			m_pContext->UpKey(g_lMoveKeyCodes[i], m_lMoveTime[i] + RELEASE_DELAY, 0, 0);
			m_lMoveCountdown[i] = -1;
		}
	}
}

void CDI_Device_Mouse::ButtonEvent(int _iButton, int _Data)
{
	int Code = SCANKEY_MOUSE1 + _iButton;
	// The position comes back clamped into the mouse area, so button events report a point inside
	// it.
	CPnt Pos = m_pContext->GetMousePosition();
	// Bit 7 tells a press from a release. The up bit added to the release code has no effect in
	// UpKey, which keeps just the code bits.
	if (_Data & 0x80)
		m_pContext->DownKey(Code, 0, 0.0, 1, Pos.x, Pos.y);
	else
		m_pContext->UpKey(Code | SCANKEY_UP, 0.0, Pos.x, Pos.y);
}

void CDI_Device_Mouse::Read()
{
	CInputDeviceEvent lEvents[BUFFER_EVENTS];
	int nEvents = BUFFER_EVENTS;
	if (InputFailed(ReadBuffered(lEvents, nEvents)))
		return;
	for (int i = 0; i < nEvents; i++)
	{
		const CInputDeviceEvent& Event = lEvents[i];
		fp64 Time = fp64(Event.m_TimeStamp) * 0.001;
		int d = int32(Event.m_Data);
		// Movement events carry the held buttons as their user shift. It is worked out anew for
		// each event because a button event earlier in the same batch changes the mask: the first
		// and third buttons held give 5.
		int UserShift = m_pContext->GetMouseButtons() << SCANKEY_USERSHIFTSHIFT;
		switch (Event.m_Offset)
		{
		case MOUSE_OFS_X:
		case MOUSE_OFS_Y:
		{
			// An event reports one axis, so the other coordinate is 0.
			bool bX = Event.m_Offset == MOUSE_OFS_X;
			int x = bX ? d : 0;
			int y = bX ? 0 : d;
			// Slow movement presses no key: with a threshold of 2, a step of 2 is ignored and a
			// step of 3 counts. The indices follow g_lMoveKeyCodes, so -3 on the y axis presses
			// entry 2, SCANKEY_MUP.
			if (d < -MOVE_THRESHOLD)
				PressMoveKey(bX ? 0 : 2, Time, x, y);
			else if (d > MOVE_THRESHOLD)
				PressMoveKey(bX ? 1 : 3, Time, x, y);
			// Must come before the position event: this call adds the movement to the core's
			// position, which GetMousePosition then reads and clamps.
			m_pContext->DownKey(UserShift + SCANKEY_MOUSEMOVE, 0, Time, 1, x, y);
			CPnt Pos = m_pContext->GetMousePosition();
			m_pContext->DownKey(UserShift + SCANKEY_MOUSEPOS, 0, Time, 1, Pos.x, Pos.y);
			break;
		}
		case MOUSE_OFS_Z:
		{
			// The sign of the step picks the key; its size is not used, so one wheel event gives
			// one press.
			int Code = (d > 0) ? SCANKEY_MWHEELUP : SCANKEY_MWHEELDN;
			CPnt Pos = m_pContext->GetMousePosition();
			m_pContext->DownKey(Code, 0, Time, 0, Pos.x, Pos.y);
			// A wheel has no release of its own, so the key goes up at once and the next step is
			// not taken for a repeat.
			m_pContext->UpKey(Code, Time, Pos.x, Pos.y);
			break;
		}
		default:
			if (Event.m_Offset >= MOUSE_OFS_BUTTON0 && Event.m_Offset <= MOUSE_OFS_BUTTON7)
				ButtonEvent(int(Event.m_Offset) - MOUSE_OFS_BUTTON0, int(Event.m_Data));
			else
				ConsoleWrite(CStr("DeviceMouse Offset %d", int(Event.m_Offset)));
			break;
		}
	}
	// Comes after the batch, so a key pressed in this read has already used up one count when the
	// read ends.
	CountDownMoveKeys();
}

// ---------------------------------------------------------------------------------
// Joystick
// ---------------------------------------------------------------------------------
CDI_Device_Joystick::CDI_Device_Joystick() : m_iPad(0), m_nAxes(0), m_nButtons(0), m_nPOVs(0)
{
	for (int i = 0; i < NUM_AXES; i++)
	{
		m_lAxes[i] = AXIS_CENTRE;
		m_lbAxisChanged[i] = false;
		m_lAxisTime[i] = 0.0;
	}
	for (int p = 0; p < NUM_AXISPAIRS; p++)
	{
		// -1 means that no direction is held on this axis pair.
		m_lCurrentDirX[p] = -1;
		m_lCurrentDirY[p] = -1;
	}
}

bool CDI_Device_Joystick::Create(CInputContext_DInput* _pContext, void* _hWnd, IInputDeviceSource* _pSource, uint32 _DeviceID, int _iPad)
{
	if (!CDI_Device::Create(_pContext, _hWnd, _pSource, _DeviceID, _iPad))
		return false;
	m_iPad = _iPad;
	// Buffered reads report only changes, so an axis that has not moved yet must read
	// as centred, not as one end of its range.
	for (int i = 0; i < NUM_AXES; i++)
	{
		m_lAxes[i] = AXIS_CENTRE;
		m_lbAxisChanged[i] = false;
		m_lAxisTime[i] = 0.0;
	}

	uint32 Result = m_spDevice->QueryPolledInterface();
	if (InputFailed(Result))
	{
		LogToSystemLog(CStr("(CDI_Device_Joystick::Create) QueryInterface: ") + CInputContext_DInput::DI_MessageStr(int(Result)));
		return false;
	}
	if (!SetBufferSize(BUFFER_EVENTS))
	{
		LogToSystemLog("(CDI_Device_Joystick::Create) SetBufferSize failed.");
		return false;
	}

	m_lObjects.Clear();
	TList_Vector<CInputDeviceObject> lObjects;
	m_spDevice->EnumObjects(INPUTOBJ_ABSAXIS, lObjects);
	for (int i = 0; i < lObjects.Len(); i++)
	{
		const CInputDeviceObject& Obj = lObjects[i];
		LogToSystemLog(CStr("(DeviceObject) Type: %d, Flags %.8x, Name %s", int(Obj.m_Type), Obj.m_Flags, Obj.m_Name.Str()));
		m_lObjects.Add(Obj);
	}

	// Limited to what the state layout has room for, whatever the device claims.
	m_nAxes = int((m_Caps.m_nAxes < uint32(NUM_AXES)) ? m_Caps.m_nAxes : uint32(NUM_AXES));
	m_nButtons = int((m_Caps.m_nButtons < uint32(MAX_BUTTONS)) ? m_Caps.m_nButtons : uint32(MAX_BUTTONS));
	// A POV is treated as a pair of axes, so it can use only the pairs the real axes leave free.
	// With 5 of 8 axes in use, (8 - 5) / 2 leaves room for one.
	int MaxPOVs = (NUM_AXES - m_nAxes) / 2;
	if (MaxPOVs > MAX_POVS)
		MaxPOVs = MAX_POVS;
	m_nPOVs = int((m_Caps.m_nPOVs < uint32(MaxPOVs)) ? m_Caps.m_nPOVs : uint32(MaxPOVs));
	LogToSystemLog(CStr("(CDI_Device_Joystick::Create) Axes: %d", m_nAxes));
	LogToSystemLog(CStr("(CDI_Device_Joystick::Create) POVs: %d", m_nPOVs));
	LogToSystemLog(CStr("(CDI_Device_Joystick::Create) Buttons: %d", m_nButtons));

	// Axes at 0-31, POVs right after the axis pairs the axes occupy, buttons at 48-95.
	m_Format = CInputDataFormat();
	m_Format.m_Flags = INPUTOBJ_ABSAXIS;
	m_Format.m_DataSize = STATE_SIZE;
	for (int i = 0; i < m_nButtons; i++)
		m_Format.AddObject(INPUTOBJ_BUTTON, uint32(JOY_OFS_BUTTON + 4 * i), true);
	for (int i = 0; i < m_nAxes; i++)
		m_Format.AddObject(INPUTOBJ_AXIS, uint32(4 * i));
	// The offset encodes the axis pair the POV will drive. With 5 axes, three pairs are taken and
	// the first POV sits at 32 + 12 = 44; Read turns that back into (44 - 32) / 4 = 3, which is
	// axes 6 and 7.
	for (int i = 0; i < m_nPOVs; i++)
		m_Format.AddObject(INPUTOBJ_POV, uint32(JOY_OFS_POV + 4 * ((m_nAxes + 1) / 2) + 4 * i));
	if (!SetDataFormat(m_Format))
	{
		LogToSystemLog("(CDI_Device_Joystick::Create) SetDataFormat failed.");
		return false;
	}

	m_spDevice->Unacquire();
	// Background access keeps the pad readable while another window has the focus. Unlike for the
	// keyboard and mouse, a refusal here makes Create fail.
	if (InputFailed(m_spDevice->SetCooperativeLevel(m_hWnd, INPUTCOOP_EXCLUSIVE | INPUTCOOP_BACKGROUND)))
		return false;
	m_spDevice->Acquire();
	return true;
}

// Maps 0 to 65535 onto -255 to 255, with a dead zone of 5 percent and a cubic curve for fine
// control near the centre. For 49151, u is about 0.5, (0.5 - 0.05) / 0.95 is 0.474, its cube is
// 0.106, and the result is 27.
int CDI_Device_Joystick::ShapeAxis(int _Value)
{
	fp64 u = fp64(_Value) / 65535.0 * 2.0 - 1.0;
	fp64 r = std::fabs(u);
	if (r > 1.0)
		r = 1.0;
	if (r == 0.0)
		return 0;
	fp64 m = (r - 0.05 > 0.0 ? r - 0.05 : 0.0) / 0.95;
	m = m * m * m;
	return int(std::lround(((u < 0.0) ? -1.0 : 1.0) * m * 255.0));
}

// Shapes both axes by their common length, so the dead zone is round and a diagonal keeps its
// angle. For (65535, 65535) the length is cut to 1 and the result is (180, 180), which still
// passes the direction threshold on both axes.
CPnt CDI_Device_Joystick::ShapeAxes(int _a, int _b)
{
	fp64 u = fp64(_a) / 65535.0 * 2.0 - 1.0;
	fp64 v = fp64(_b) / 65535.0 * 2.0 - 1.0;
	fp64 Len = std::sqrt(u * u + v * v);
	// Guards the divisions by the length below.
	if (Len == 0.0)
		return CPnt(0, 0);
	fp64 r = (Len > 1.0) ? 1.0 : Len;
	fp64 m = (r - 0.05 > 0.0 ? r - 0.05 : 0.0) / 0.95;
	m = m * m * m;
	// The direction is the unit vector (u, v) / length; its magnitude is the curve.
	return CPnt(int(std::lround(u / Len * m * 255.0)), int(std::lround(v / Len * m * 255.0)));
}

void CDI_Device_Joystick::ButtonEvent(int _iButton, int _Data)
{
	// Sends axis changes that came before the button first, so the queue keeps the order in which
	// things happened.
	FlushAxes();
	int Code = SCANKEY_JOYSTICK_FIRST + SCANKEY_JOYSTICK_CODESPERPAD * m_iPad + _iButton;
	// The button value goes along as x; the upper half of its 0 to 255 range counts as down.
	if (_Data >= 128)
		m_pContext->DownKey(Code, 0, 0.0, 1, _Data, 0);
	else
		m_pContext->UpKey(Code, 0.0, _Data, 0);
}

// Stores the value and marks it for FlushAxes, so several changes before a flush merge into the
// latest one.
void CDI_Device_Joystick::SetAxis(int _iAxis, int _Value, fp64 _Time)
{
	if (_iAxis < 0 || _iAxis >= NUM_AXES)
		return;
	m_lAxes[_iAxis] = _Value;
	m_lbAxisChanged[_iAxis] = true;
	m_lAxisTime[_iAxis] = _Time;
}

// _iPOV is the index of an axis pair and not the number of the POV, since the format placed the
// POVs after the real axes. Angles are in hundredths of a degree, clockwise from up: 9000 becomes
// full right with y centred.
void CDI_Device_Joystick::SetPOV(int _iPOV, int _Angle, fp64 _Time)
{
	if (_iPOV < 0 || _iPOV >= NUM_AXISPAIRS)
		return;
	int x = 0x8000, y = 0x8000;
	switch (_Angle)
	{
	case 0: x = 0x8000; y = 0; break;
	case 4500: x = 0xFFFF; y = 0; break;
	case 9000: x = 0xFFFF; y = 0x8000; break;
	case 13500: x = 0xFFFF; y = 0xFFFF; break;
	case 18000: x = 0x8000; y = 0xFFFF; break;
	case 22500: x = 0; y = 0xFFFF; break;
	case 27000: x = 0; y = 0x8000; break;
	case 31500: x = 0; y = 0; break;
	default: break; // centred or an angle between the eight directions
	}
	// From here on a POV behaves like a stick pushed to its end, so FlushAxes needs no case of its
	// own for it.
	SetAxis(2 * _iPOV, x, _Time);
	SetAxis(2 * _iPOV + 1, y, _Time);
}

// Turns changed axis pairs into direction presses and releases the directions that have not been
// held for a while. x and y are reported as separate events, so a diagonal gives two. Slots 0 to 3
// of a pair stand for left, right, up and down.
void CDI_Device_Joystick::FlushAxes()
{
	for (int p = 0; p < NUM_AXISPAIRS; p++)
	{
		int ia = 2 * p, ib = 2 * p + 1;
		if (!m_lbAxisChanged[ia] && !m_lbAxisChanged[ib])
			continue;
		CPnt Dir = ShapeAxes(m_lAxes[ia], m_lAxes[ib]);
		ConsoleWrite(CStr("OnFlushAxes: iAxis %d, Dir <%d, %d>", ia, Dir.x, Dir.y));
		// Uses the x axis time if that axis has one, else the y axis time; FlushAxes resets both
		// to 0 below.
		fp64 Time = (m_lAxisTime[ia] > 0.0) ? m_lAxisTime[ia] : m_lAxisTime[ib];
		int Code = (SCANKEY_JOYSTICK_FIRST + SCANKEY_JOYSTICK_CODESPERPAD * m_iPad + JOY_AXIS_FIRSTCODE + p) | SCANKEY_AXIS;

		if (std::abs(Dir.x) > JOY_DIR_THRESHOLD)
		{
			int iDir = (Dir.x >= 0) ? 1 : 0;
			CDirSlot& Slot = m_lDirSlots[4 * p + iDir];
			// The slot keeps what was sent, so the later release can repeat the same code and
			// position.
			Slot.m_Time = Time;
			Slot.m_x = Dir.x;
			Slot.m_y = 0;
			Slot.m_ScanKey = Code;
			Slot.m_Countdown = DIR_COUNTDOWN;
			// Marks the direction as held, which keeps the release loop below from counting its
			// slot down.
			m_lCurrentDirX[p] = iDir;
			m_pContext->DownKey(Code, 0, Time, 0, Dir.x, 0);
			LogToSystemLog(CStr("InputDI: Joy, DownKey, Scan %X, iKey %d/%d, Time %3.3f, Dir <%d, %d>", Code, p, iDir, Time, Slot.m_x, Slot.m_y));
		}
		else
			m_lCurrentDirX[p] = -1;

		if (std::abs(Dir.y) > JOY_DIR_THRESHOLD)
		{
			// Vertical directions use slots 2 and 3, negative y being up.
			int iDir = (Dir.y >= 0) ? 3 : 2;
			CDirSlot& Slot = m_lDirSlots[4 * p + iDir];
			Slot.m_Time = Time;
			Slot.m_x = 0;
			Slot.m_y = Dir.y;
			Slot.m_ScanKey = Code;
			Slot.m_Countdown = DIR_COUNTDOWN;
			m_lCurrentDirY[p] = iDir;
			m_pContext->DownKey(Code, 0, Time, 0, 0, Dir.y);
			LogToSystemLog(CStr("InputDI: Joy, DownKey, Scan %X, iKey %d/%d, Time %3.3f, Dir <%d, %d>", Code, p, iDir, Time, Slot.m_x, Slot.m_y));
		}
		else
			m_lCurrentDirY[p] = -1;

		m_lbAxisChanged[ia] = m_lbAxisChanged[ib] = false;
		m_lAxisTime[ia] = m_lAxisTime[ib] = 0.0;
	}

	// A direction no longer held counts down and is released when it reaches 0.
	for (int s = 0; s < NUM_DIRSLOTS; s++)
	{
		int p = s / 4, iDir = s % 4;
		// Held directions keep their full countdown. It starts to run once the pair has moved back
		// below the threshold or to the other side.
		if (iDir == m_lCurrentDirX[p] || iDir == m_lCurrentDirY[p])
			continue;
		CDirSlot& Slot = m_lDirSlots[s];
		// Counts calls and not time, and button events call FlushAxes as well.
		if (Slot.m_Countdown > 0)
			Slot.m_Countdown--;
		if (Slot.m_Countdown == 0)
		{
			m_pContext->UpKey(Slot.m_ScanKey, Slot.m_Time + RELEASE_DELAY, Slot.m_x, Slot.m_y);
			LogToSystemLog(CStr("InputDI: Joy, UpKey *  , Scan %X, iKey %d/%d, Time %3.3f, Dir <%d, %d>", Slot.m_ScanKey, p, iDir, Slot.m_Time, Slot.m_x, Slot.m_y));
			Slot = CDirSlot();
		}
	}
}

void CDI_Device_Joystick::Read()
{
	if (!m_spDevice)
		return;
	for (int i = 0; i < NUM_AXES; i++)
		m_lbAxisChanged[i] = false;

	// A failed poll usually means the device was lost, so it is taken back and polled once more
	// before this read is given up.
	if (InputFailed(m_spDevice->Poll()))
	{
		m_spDevice->Acquire();
		if (InputFailed(m_spDevice->Poll()))
			return;
	}
	uint8 State[STATE_SIZE];
	m_spDevice->GetDeviceState(State, STATE_SIZE);

	CInputDeviceEvent lEvents[BUFFER_EVENTS];
	int nEvents = BUFFER_EVENTS;
	uint32 Result = m_spDevice->GetDeviceData(lEvents, nEvents);
	if (InputFailed(Result))
		return;
	// Keeps the loop inside lEvents whatever count the device reports.
	nEvents = (nEvents < 0) ? 0 : ((nEvents > BUFFER_EVENTS) ? BUFFER_EVENTS : nEvents);
	// An overflow is not an error code: the events that did arrive are still handled below, after
	// the reset.
	if (Result == INPUTRESULT_BUFFEROVERFLOW)
	{
		// Lost events may have held releases: centre the axes and let go of every
		// button that is still down.
		for (int i = 0; i < NUM_AXES; i++)
		{
			m_lAxes[i] = AXIS_CENTRE;
			m_lAxisTime[i] = 0.0;
		}
		// Asks by physical pad code, which is how the core indexes its state table; the pad
		// mapping affects queued events alone.
		for (int j = 0; j < MAX_BUTTONS; j++)
			if (m_pContext->IsPressed(SCANKEY_JOYSTICK_FIRST + SCANKEY_JOYSTICK_CODESPERPAD * m_iPad + j))
				ButtonEvent(j, 0);
	}

	for (int i = 0; i < nEvents; i++)
	{
		const CInputDeviceEvent& Event = lEvents[i];
		fp64 Time = fp64(Event.m_TimeStamp) * 0.001;
		uint32 Ofs = Event.m_Offset;
		// The offsets follow the format built in Create: axes below 32, POVs below 48, then
		// buttons, at four bytes each.
		if (Ofs < JOY_OFS_POV)
			SetAxis(int(Ofs / 4), int32(Event.m_Data), Time);
		else if (Ofs < JOY_OFS_BUTTON)
			SetPOV(int((Ofs - JOY_OFS_POV) / 4), int32(Event.m_Data), Time);
		else if (Ofs < STATE_SIZE)
			ButtonEvent(int((Ofs - JOY_OFS_BUTTON) / 4), int(Event.m_Data & 0xFF));
	}
	// Runs even when no event arrived, because the countdowns of released directions have to go
	// on.
	FlushAxes();
}

// ---------------------------------------------------------------------------------
// CInputContext_DInput
// ---------------------------------------------------------------------------------
CInputContext_DInput::CInputContext_DInput() : m_hWnd(nullptr), m_nJoysticks(0)
{
}

CInputContext_DInput::~CInputContext_DInput()
{
	LogToSystemLog("(CInputContext_DInput::~CInputContext_DInput)");
	// Done first, so the system no longer has this object in its list while its devices are taken
	// down.
	LeaveSystem();
	try
	{
		DI_DestroyDevices();
	}
	catch (CCException&)
	{
		LogToSystemLog("(CInputContext_DInput::~CInputContext_DInput) Exception during DI_DestroyDevices()!");
	}
	catch (...)
	{
		LogToSystemLog("(CInputContext_DInput::~CInputContext_DInput) Hardware exception during DI_DestroyDevices()!");
	}
	LogToSystemLog("(CInputContext_DInput::~CInputContext_DInput) Done");
}

void CInputContext_DInput::Create(const char* _pParams)
{
	// The core goes first because it makes the queue that device events land in. Update then opens
	// the devices if a main window already exists; otherwise a later Update does.
	CInputContextCore::Create(_pParams);
	Update();
}

void* CInputContext_DInput::GetMainWindow()
{
	ISystemServices* pSystem = MSystem_GetServices();
	return pSystem ? pSystem->Win32_GethWnd(0) : nullptr;
}

int CInputContext_DInput::GetEnvValuei(const char* _pName, int _Default)
{
	ISystemServices* pSystem = MSystem_GetServices();
	CRegistry* pEnv = pSystem ? pSystem->GetEnvironment() : nullptr;
	return pEnv ? pEnv->GetValuei(_pName, _Default) : _Default;
}

void CInputContext_DInput::Update()
{
	MRTC_ProfileScope Scope("CInputContext_DInput::Update");
	void* hWnd = GetMainWindow();
	// Outside the try block, so a failure to create the devices reaches the caller, while a
	// failure during reading does not.
	if (hWnd && hWnd != m_hWnd)
		DI_CreateDevices(hWnd);

	try
	{
		fp64 Now = MRTC_GetTime();
		// The envelopes are brought up to the same time that the forces below are taken at.
		if (m_spPadEnvelopes)
			m_spPadEnvelopes->Update(Now);
		// An exception from one device also skips those after it until the next update.
		for (int i = 0; i < m_lspDevices.Len(); i++)
		{
			CDI_Device* pDevice = m_lspDevices[i];
			pDevice->Read();
			pDevice->SetForce(m_spPadEnvelopes ? m_spPadEnvelopes->GetFeedbackForce(i, Now) : 0.0f);
		}
	}
	catch (CCException&)
	{
		// A failing device must not stop the refresh; it is read again next time.
	}
}

int CInputContext_DInput::OnMessage(const CSS_Msg& _Msg)
{
	if (_Msg.m_Msg == CSS_MSG_WIN32_NEWMAINWINDOW)
	{
		int32 Param = _Msg.m_Params[0];
		ConsoleWriteL(CStr("(CInputContext_DInput::OnMessage) CSS_MSG_WIN32_NEWMAINWINDOW %.8x", Param));
		// The message carries the low 32 bits of the handle (1 when those are all 0);
		// the full handle comes from the system.
		uintptr_t Current = uintptr_t(m_hWnd);
		int32 CurrentParam = int32(uint32(Current));
		if (Current && !CurrentParam)
			CurrentParam = 1;
		// Skips the rebuild when Update has already picked up the same window. A parameter of 0
		// means the window is gone.
		if (Param != CurrentParam)
		{
			if (Param == 0)
				DI_DestroyDevices();
			else
				DI_CreateDevices(GetMainWindow());
		}
	}
	return 0;
}

void CInputContext_DInput::OnRefresh(int)
{
	Update();
}

void CInputContext_DInput::OnBusy(int)
{
	Update();
}

void CInputContext_DInput::DI_SethWnd(void* _hWnd)
{
	if (_hWnd != m_hWnd)
		DI_CreateDevices(_hWnd);
}

void CInputContext_DInput::DI_DestroyDevices()
{
	// The devices are destroyed explicitly before the list lets go of them, so the hardware is
	// given back even if something else still holds a reference. The source they came from is
	// released after them.
	for (int i = 0; i < m_lspDevices.Len(); i++)
		m_lspDevices[i]->Destroy();
	m_lspDevices.Clear();
	m_nJoysticks = 0;
	m_spSource = nullptr;
	// With no window remembered, the next Update that finds a main window creates the devices
	// again.
	m_hWnd = nullptr;
}

bool CInputContext_DInput::DI_CreateDevice(const char* _pClassName, uint32 _DeviceID, int _iPad)
{
	TPtr<CReferenceCount> spObj = MRTC_GetObjectManager()->CreateObject(_pClassName);
	TPtr<CDI_Device> spDevice = TDynamicCast<CDI_Device>(spObj);
	if (!spDevice)
		return false;
	if (!spDevice->Create(this, m_hWnd, m_spSource, _DeviceID, _iPad))
	{
		// Create may fail after the device was opened, so it is given back here. A device joins
		// the list only when it is fully set up.
		spDevice->Destroy();
		return false;
	}
	m_lspDevices.Add(spDevice);
	return true;
}

void CInputContext_DInput::DI_CreateDevices(void* _hWnd)
{
	MRTC_ProfileScope Scope("CInputContext_DInput::DI_CreateDevices");
	DI_DestroyDevices();
	// Stored before anything below can throw, so Update does not try again on each refresh for the
	// same window.
	m_hWnd = _hWnd;

	ISystemServices* pSystem = MSystem_GetServices();
	if (!pSystem)
		return;
	void* hInstance = pSystem->Win32_GethInstance();

	uint32 Result = MInput_CreateDeviceSource(hInstance, 0x0700, m_spSource);
	// Falls back to the lower interface version before giving up.
	if (InputFailed(Result))
		Result = MInput_CreateDeviceSource(hInstance, 0x0300, m_spSource);
	if (InputFailed(Result) || !m_spSource)
		ThrowError("DI_CreateDevices", (CStr("DirectInput: ") + DI_MessageStr(int(Result))).Str());

	// The device is used unless the environment sets the value to 0. A missing keyboard is an
	// error, while a missing mouse or joystick only gives a warning.
	if (GetEnvValuei("IN_Keyboard_UseDI", 1))
		if (!DI_CreateDevice("CDI_Device_Keyboard", INPUTDEVICE_ID_KEYBOARD, 0))
			ThrowError("DI_CreateDevices", "Unable to create keyboard device.");

	if (GetEnvValuei("IN_Mouse_UseDI", 1))
		if (!DI_CreateDevice("CDI_Device_Mouse", INPUTDEVICE_ID_MOUSE, 0))
			ConsoleWriteL("\xA7" "cf80WARNING: (CInputContext_DInput::DI_CreateDevices) Unable to create mouse device.");

	TList_Vector<CInputDeviceInfo> lJoysticks;
	m_spSource->EnumDevices(INPUTDEVICE_TYPE_JOYSTICK, true, lJoysticks);
	for (int i = 0; i < lJoysticks.Len(); i++)
	{
		// Counts joysticks that were created, so one that fails does not use up a place.
		if (m_nJoysticks >= MAX_JOYSTICKS)
			continue;
		// The number in the name is the count so far: the first working joystick reads
		// IN_JOYSTICK_MAPPING0 and is pad 0 by default. After a failure the next joystick reads
		// the same name.
		int iPad = GetEnvValuei(CStr("IN_JOYSTICK_MAPPING%d", m_nJoysticks).Str(), m_nJoysticks);
		if (iPad < 0 || iPad >= NUM_PADS)
		{
			// Another pad number would put the joystick's codes on the mouse and GUI keys.
			ConsoleWriteL(CStr("\xA7" "cf80WARNING: (CInputContext_DInput::DI_CreateDevices) Invalid IN_JOYSTICK_MAPPING%d %d, using %d.", m_nJoysticks, iPad, m_nJoysticks));
			iPad = m_nJoysticks;
		}
		if (DI_CreateDevice("CDI_Device_Joystick", lJoysticks[i].m_DeviceID, iPad))
			m_nJoysticks++;
		else
			ConsoleWriteL("\xA7" "cf80WARNING: (CInputContext_DInput::DI_CreateDevices) Unable to create joystick device 1.");
	}

	LogToSystemLog(g_pDashes);
	LogToSystemLog("DirectInput device capabilites:");
	for (int i = 0; i < m_lspDevices.Len(); i++)
	{
		LogToSystemLog(g_pDashes);
		m_lspDevices[i]->LogCapabilities();
	}
	LogToSystemLog(g_pDashes);
}

CStr CInputContext_DInput::DI_MessageStr(int _Code)
{
	static const struct
	{
		uint32 m_Code;
		const char* m_pText;
	} s_lMessages[] = {
		{0x0, "No error."},
		{0x1, "Buffer has overflowed."},
		{0x2, "Polled device."},
		{0x3, "Download skipped."},
		{0x4, "Effect restarted."},
		{0x8, "Parameters truncated."},
		{0xC, "Effect was truncated and restarted."},
		{0x80004001, "Function called not supported"},
		{0x80004002, "Interface not supported."},
		{0x80040110, "No aggregation."},
		{0x80040154, "Device not registered with DInput."},
		{0x80040201, "Device full."},
		{0x80040202, "More data."},
		{0x80040203, "Not downloaded."},
		{0x80040204, "Device has effects."},
		{0x80040205, "Not exclusive acquired."},
		{0x80040206, "Incomplete effect."},
		{0x80040207, "Not buffered."},
		{0x80040208, "Effect playing."},
		{0x80070002, "Object not found."},
		{0x80070005, "Other app has priority."},
		{0x8007000C, "Not acquired."},
		{0x8007000E, "Out of memory."},
		{0x80070015, "Not initialized."},
		{0x8007001E, "Input lost."},
		{0x80070057, "Invalid parameter."},
		{0x80070077, "Bad driver."},
		{0x800700AA, "Device is acquired."},
		{0x8007047E, "Old DirectInput version."},
		{0x80070481, "Beta DirectInput version."},
		{0x800704DF, "Already initialized."},
	};
	// Compared as unsigned because failure codes have the top bit set and arrive as negative
	// integers: -2147024884 is 0x8007000C, "Not acquired." A code outside the table is returned as
	// hexadecimal text.
	for (const auto& Message : s_lMessages)
		if (Message.m_Code == uint32(_Code))
			return CStr(Message.m_pText);
	return CStr("Unknown: %.8X", _Code);
}
