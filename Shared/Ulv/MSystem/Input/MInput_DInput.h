// The event back end of the input context, keeping the engine-facing names of the
// Windows DirectInput back end (CInputContext_DInput, CDI_Device_Keyboard,
// CDI_Device_Mouse, CDI_Device_Joystick, all created by class name).
//
// Under it sits a narrow device layer of this project's own (IInputDeviceSource and
// IInputDevice): device creation for a window, buffered reads of time-stamped
// key/axis/button events, acquire/unacquire, lost-device results and joystick
// enumeration with axes, buttons and POVs. Result codes keep the DirectInput values
// so that DI_MessageStr names them. The default source is the scripted event source
// of MInput_EventSource.h; tests (and later a real evdev or SDL source) push events
// into it and the back end reads them through the buffered-read path.
#ifndef MINPUT_DINPUT_H
#define MINPUT_DINPUT_H

#include "Input/MInput.h"

// ---------------------------------------------------------------------------------
// Result codes of the device layer. Bit 31 set: failure.
// ---------------------------------------------------------------------------------
enum : uint32
{
	INPUTRESULT_OK = 0x0,
	INPUTRESULT_BUFFEROVERFLOW = 0x1,         // success: the buffer lost events
	INPUTRESULT_UNSUPPORTED = 0x80004001,
	INPUTRESULT_NOINTERFACE = 0x80004002,
	INPUTRESULT_DEVICENOTREG = 0x80040154,
	INPUTRESULT_OTHERAPPHASPRIORITY = 0x80070005,
	INPUTRESULT_NOTACQUIRED = 0x8007000C,
	INPUTRESULT_OUTOFMEMORY = 0x8007000E,
	INPUTRESULT_NOTINITIALIZED = 0x80070015,
	INPUTRESULT_INPUTLOST = 0x8007001E,
	INPUTRESULT_INVALIDPARAM = 0x80070057,
	INPUTRESULT_OLDVERSION = 0x8007047E,
};

inline bool InputFailed(uint32 _Result)
{
	return (_Result & 0x80000000u) != 0;
}

// Device types (capability and information records).
enum
{
	INPUTDEVICE_TYPE_MOUSE = 2,
	INPUTDEVICE_TYPE_KEYBOARD = 3,
	INPUTDEVICE_TYPE_JOYSTICK = 4,
};

// Device identities: the system keyboard and mouse have fixed ids; a source gives
// joysticks ids of its own from INPUTDEVICE_ID_JOYSTICK on.
enum : uint32
{
	INPUTDEVICE_ID_KEYBOARD = 1,
	INPUTDEVICE_ID_MOUSE = 2,
	INPUTDEVICE_ID_JOYSTICK = 0x100,
};

// Capability flags.
enum : uint32
{
	INPUTCAPS_ATTACHED = 0x1,
	INPUTCAPS_POLLEDDEVICE = 0x2,
	INPUTCAPS_EMULATED = 0x4,
	INPUTCAPS_POLLEDDATAFORMAT = 0x8,
	INPUTCAPS_FORCEFEEDBACK = 0x100,
	INPUTCAPS_FFATTACK = 0x200,
	INPUTCAPS_FFFADE = 0x400,
	INPUTCAPS_SATURATION = 0x800,
	INPUTCAPS_POSNEGCOEFFICIENTS = 0x1000,
	INPUTCAPS_POSNEGSATURATION = 0x2000,
	INPUTCAPS_DEADBAND = 0x4000,
};

// Cooperative-level flags.
enum : uint32
{
	INPUTCOOP_EXCLUSIVE = 0x1,
	INPUTCOOP_NONEXCLUSIVE = 0x2,
	INPUTCOOP_FOREGROUND = 0x4,
	INPUTCOOP_BACKGROUND = 0x8,
	INPUTCOOP_NOWINKEY = 0x10,
};

// Object kinds of a data format and of object enumeration.
enum : uint32
{
	INPUTOBJ_ABSAXIS = 0x2,
	INPUTOBJ_AXIS = 0x3,
	INPUTOBJ_BUTTON = 0xC,
	INPUTOBJ_POV = 0x10,
};

// One buffered event: the offset of the object in the device's data format, its data
// (key and button: bit 7 set while down; axis: value or signed movement; POV: angle in
// hundredths of a degree, or 0xFFFFFFFF centred), a time stamp in milliseconds and a
// sequence number.
class CInputDeviceEvent
{
public:
	uint32 m_Offset;
	uint32 m_Data;
	uint32 m_TimeStamp;
	uint32 m_Sequence;

	CInputDeviceEvent() : m_Offset(0), m_Data(0), m_TimeStamp(0), m_Sequence(0) {}
	CInputDeviceEvent(uint32 _Offset, uint32 _Data, uint32 _TimeStamp)
		: m_Offset(_Offset), m_Data(_Data), m_TimeStamp(_TimeStamp), m_Sequence(0)
	{
	}
};

// The capability record of a device.
class CInputDeviceCaps
{
public:
	uint32 m_Flags;
	uint32 m_DevType;
	uint32 m_nAxes;
	uint32 m_nButtons;
	uint32 m_nPOVs;
	uint32 m_FFSamplePeriod;
	uint32 m_FFMinTimeResolution;
	uint32 m_FirmwareRevision;
	uint32 m_HardwareRevision;
	uint32 m_FFDriverVersion;

	CInputDeviceCaps()
		: m_Flags(0), m_DevType(0), m_nAxes(0), m_nButtons(0), m_nPOVs(0), m_FFSamplePeriod(0), m_FFMinTimeResolution(0),
		  m_FirmwareRevision(0), m_HardwareRevision(0), m_FFDriverVersion(0)
	{
	}
};

// What enumeration tells of a device.
class CInputDeviceInfo
{
public:
	uint32 m_DeviceID;
	uint32 m_DevType;
	CStr m_InstanceName;
	CStr m_ProductName;

	CInputDeviceInfo() : m_DeviceID(0), m_DevType(0) {}
};

// One object of a device (an axis, a button or a POV) as enumeration reports it.
class CInputDeviceObject
{
public:
	uint32 m_Type;  // INPUTOBJ_ kind
	uint32 m_Flags;
	CStr m_Name;

	CInputDeviceObject() : m_Type(0), m_Flags(0) {}
};

// A data format: where each object's value lives in the device's state and which
// offset its buffered events carry. The standard keyboard format (offset = scan code
// 0-255) and mouse format (X 0, Y 4, wheel 8, buttons 12-19) have no object list.
class CInputDataFormat
{
public:
	enum
	{
		STANDARD_NONE = 0,
		STANDARD_KEYBOARD = 1,
		STANDARD_MOUSE = 2,
		MAX_OBJECTS = 32,
	};
	class CObjectFormat
	{
	public:
		uint32 m_Kind;     // INPUTOBJ_AXIS, INPUTOBJ_BUTTON or INPUTOBJ_POV
		uint32 m_Offset;   // bytes into the state
		bool m_bButtonGuid; // the object must be a button (the joystick's buttons)
	};

	int m_Standard;
	uint32 m_Flags;    // INPUTOBJ_ABSAXIS: axes report absolute values
	uint32 m_DataSize; // bytes of the state
	int m_nObjects;
	CObjectFormat m_lObjects[MAX_OBJECTS];

	CInputDataFormat() : m_Standard(STANDARD_NONE), m_Flags(0), m_DataSize(0), m_nObjects(0) {}
	// Appends an object; false when MAX_OBJECTS are held.
	bool AddObject(uint32 _Kind, uint32 _Offset, bool _bButtonGuid = false);
	static CInputDataFormat Keyboard();
	static CInputDataFormat Mouse();
};

// ---------------------------------------------------------------------------------
// IInputDevice: one opened device. Every operation returns an INPUTRESULT_ code.
// ---------------------------------------------------------------------------------
class IInputDevice : public CReferenceCount
{
public:
	virtual uint32 GetCapabilities(CInputDeviceCaps& _Caps) = 0;
	virtual uint32 GetDeviceInfo(CInputDeviceInfo& _Info) = 0;
	// Number of events the device buffers between reads.
	virtual uint32 SetBufferSize(int _nEvents) = 0;
	// Only while not acquired.
	virtual uint32 SetDataFormat(const CInputDataFormat& _Format) = 0;
	// _hWnd may be null (then the level is refused).
	virtual uint32 SetCooperativeLevel(void* _hWnd, uint32 _Flags) = 0;
	virtual uint32 Acquire() = 0;
	virtual uint32 Unacquire() = 0;
	// The extended interface of polled devices (joysticks); failure when absent.
	virtual uint32 QueryPolledInterface() = 0;
	// Refreshes a polled device; fails when not acquired.
	virtual uint32 Poll() = 0;
	// Copies the immediate state: _Size bytes into _pData (not null).
	virtual uint32 GetDeviceState(void* _pData, int _Size) = 0;
	// Removes up to _nEvents buffered events into _pEvents (room for _nEvents) and sets
	// _nEvents to the number delivered. INPUTRESULT_BUFFEROVERFLOW when events were lost
	// since the last read; INPUTRESULT_INPUTLOST or INPUTRESULT_NOTACQUIRED when the
	// device must be acquired again.
	virtual uint32 GetDeviceData(CInputDeviceEvent* _pEvents, int& _nEvents) = 0;
	// Appends the objects of the kinds in _KindMask (INPUTOBJ_ABSAXIS: absolute axes).
	virtual uint32 EnumObjects(uint32 _KindMask, TList_Vector<CInputDeviceObject>& _lObjects) = 0;
};

// ---------------------------------------------------------------------------------
// IInputDeviceSource: the device system (what DirectInput is to Windows).
// ---------------------------------------------------------------------------------
class IInputDeviceSource : public CReferenceCount
{
public:
	// Opens the source for an interface version (0x0700, then 0x0300 as a fall-back).
	virtual uint32 Open(void* _hInstance, uint32 _Version) = 0;
	// Opens the device of an id into _spDevice.
	virtual uint32 CreateDevice(uint32 _DeviceID, TPtr<IInputDevice>& _spDevice) = 0;
	// Appends the devices of a type (attached ones only when _bAttachedOnly).
	virtual uint32 EnumDevices(uint32 _DevType, bool _bAttachedOnly, TList_Vector<CInputDeviceInfo>& _lDevices) = 0;
};

// The source the back end opens: the object registered as "SYSTEM.INPUTDEVICESOURCE"
// when it is an IInputDeviceSource, else a new scripted source holding a keyboard and
// a mouse. Returns the result of its Open (_spSource is null on failure).
uint32 MInput_CreateDeviceSource(void* _hInstance, uint32 _Version, TPtr<IInputDeviceSource>& _spSource);

class CInputContext_DInput;

// ---------------------------------------------------------------------------------
// CDI_Device: one device of the back end.
// ---------------------------------------------------------------------------------
class CDI_Device : public CReferenceCount
{
	MRTC_DECLARE;

public:
	enum
	{
		BUFFER_EVENTS = 100,
	};
	CInputContext_DInput* m_pContext;  // not owned
	void* m_hWnd;
	TPtr<IInputDeviceSource> m_spSource;
	TPtr<IInputDevice> m_spDevice;
	CInputDeviceCaps m_Caps;
	fp32 m_LastForce;                   // the force last handed to SetForce

	CDI_Device();
	~CDI_Device();

	// Unacquires and releases the device.
	virtual void Destroy();
	// Destroy, store the context, window and source, open the device and read its
	// capabilities; true when both succeed. _pContext and _pSource must not be null.
	virtual bool Create(CInputContext_DInput* _pContext, void* _hWnd, IInputDeviceSource* _pSource, uint32 _DeviceID, int _iPad);
	virtual bool SetBufferSize(int _nEvents);
	// Logs "(CDI_Device::SetDataFormat) " and the message text on failure.
	virtual bool SetDataFormat(const CInputDataFormat& _Format);
	// Turns buffered events into key events (nothing here).
	virtual void Read();
	// Keeps the value; no device of this back end outputs a force.
	virtual void SetForce(fp32 _Force);
	// Writes the device description to the system log.
	virtual void LogCapabilities();

protected:
	// Reads up to BUFFER_EVENTS events; acquires again after lost input. Returns the
	// read's result; _nEvents is 0 unless it succeeded.
	uint32 ReadBuffered(CInputDeviceEvent* _pEvents, int& _nEvents);
};

class CDI_Device_Keyboard : public CDI_Device
{
	MRTC_DECLARE;

public:
	bool Create(CInputContext_DInput* _pContext, void* _hWnd, IInputDeviceSource* _pSource, uint32 _DeviceID, int _iPad) override;
	void Read() override;
};

class CDI_Device_Mouse : public CDI_Device
{
	MRTC_DECLARE;

public:
	enum
	{
		MOVEKEY_COUNTDOWN = 40, // reads until a movement key is released
		NUM_MOVEKEYS = 4,       // MLEFT, MRIGHT, MUP, MDOWN
	};
	// Release countdown (-1: idle) and press time of each movement key.
	int m_lMoveCountdown[NUM_MOVEKEYS];
	fp64 m_lMoveTime[NUM_MOVEKEYS];

	CDI_Device_Mouse();
	bool Create(CInputContext_DInput* _pContext, void* _hWnd, IInputDeviceSource* _pSource, uint32 _DeviceID, int _iPad) override;
	void Read() override;
	// Button 0-7 went down (bit 7 of _Data) or up.
	virtual void ButtonEvent(int _iButton, int _Data);

protected:
	void PressMoveKey(int _iKey, fp64 _Time, int _x, int _y);
	void CountDownMoveKeys();
};

class CDI_Device_Joystick : public CDI_Device
{
	MRTC_DECLARE;

public:
	enum
	{
		NUM_AXES = 8,
		NUM_AXISPAIRS = 4,
		MAX_BUTTONS = 12,
		MAX_POVS = 4,
		STATE_SIZE = 96,
		NUM_DIRSLOTS = 16,   // 4 per axis pair: left, right, up, down
		DIR_COUNTDOWN = 2,   // flushes until a direction key is released
	};
	// A pressed direction of an axis pair (countdown -1: idle).
	class CDirSlot
	{
	public:
		int m_Countdown;
		fp64 m_Time;
		int m_x;
		int m_y;
		int m_ScanKey;
		CDirSlot() : m_Countdown(-1), m_Time(-1.0), m_x(0), m_y(0), m_ScanKey(0) {}
	};

	int m_iPad;
	int32 m_lAxes[NUM_AXES];
	bool m_lbAxisChanged[NUM_AXES];
	fp64 m_lAxisTime[NUM_AXES];
	int m_nAxes;
	int m_nButtons;
	int m_nPOVs;
	CInputDataFormat m_Format;
	TList_Vector<CInputDeviceObject> m_lObjects; // the absolute axes reported
	CDirSlot m_lDirSlots[NUM_DIRSLOTS];
	// Per axis pair: the held horizontal direction (0 left, 1 right, -1 none) and
	// vertical direction (2 up, 3 down, -1 none).
	int m_lCurrentDirX[NUM_AXISPAIRS];
	int m_lCurrentDirY[NUM_AXISPAIRS];

	CDI_Device_Joystick();
	bool Create(CInputContext_DInput* _pContext, void* _hWnd, IInputDeviceSource* _pSource, uint32 _DeviceID, int _iPad) override;
	void Read() override;

	// One axis shaped with the radial dead zone's curve (-255 to 255).
	virtual int ShapeAxis(int _Value);
	// (a, b) of 0..65535 each to (-255..255, -255..255): 5 % dead zone, cubic curve.
	virtual CPnt ShapeAxes(int _a, int _b);
	virtual void ButtonEvent(int _iButton, int _Data);
	virtual void SetAxis(int _iAxis, int _Value, fp64 _Time);
	// Angle in hundredths of a degree onto axis pair _iPOV.
	virtual void SetPOV(int _iPOV, int _Angle, fp64 _Time);
	virtual void FlushAxes();
};

// ---------------------------------------------------------------------------------
// CInputContext_DInput
// ---------------------------------------------------------------------------------
class CInputContext_DInput : public CInputContextCore
{
	MRTC_DECLARE;

public:
	enum
	{
		MAX_JOYSTICKS = 4,
	};
	TList_Vector<TPtr<CDI_Device>> m_lspDevices;
	void* m_hWnd;                        // the window the devices belong to, or null
	TPtr<IInputDeviceSource> m_spSource; // while devices exist
	int m_nJoysticks;

	CInputContext_DInput();
	~CInputContext_DInput();

	// The core's Create, then Update.
	void Create(const char* _pParams) override;
	// Recreates the devices when the system's main window changed, then reads every
	// device (CCExceptions of reading are swallowed).
	void Update() override;
	// Message 259 (new main window) is logged and recreates the devices when the
	// window changed. Returns 0.
	int OnMessage(const CSS_Msg& _Msg) override;
	void OnRefresh(int _Context) override;
	void OnBusy(int _Context) override;

	// Recreates the devices when _hWnd differs from the devices' window.
	void DI_SethWnd(void* _hWnd);
	void DI_CreateDevices(void* _hWnd);
	// Creates one device by class name; false when it is no CDI_Device or its Create
	// fails.
	bool DI_CreateDevice(const char* _pClassName, uint32 _DeviceID, int _iPad);
	void DI_DestroyDevices();
	// The text of a result code ("Unknown: %.8X" for codes it does not know).
	static CStr DI_MessageStr(int _Code);

	int GetNumDevices() const { return m_lspDevices.Len(); }
	CDI_Device* GetDevice(int _i) const { return m_lspDevices[_i]; }

protected:
	// The system's current main window, or null.
	static void* GetMainWindow();
	// An environment value of "SYSTEM" with a default.
	static int GetEnvValuei(const char* _pName, int _Default);
};

#endif
