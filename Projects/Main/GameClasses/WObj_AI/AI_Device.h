// AI devices: the twelve control channels through which an AI drives its own
// character during one AI tick (look, turn, move, jump, sound, weapon use, item use,
// stance, animation, melee, ranged fire, control mode).
//
// A device takes at most one request per tick: the first user takes it, and later
// users of the tick find it unavailable. A user may also lock a device without a
// request, so that nothing else uses it that tick. At the start of each tick the core
// refreshes every device; after the AI has acted, the control handler asks each one
// for its request (GetControl) and turns the answers into the character's control
// command. The sound and animation devices produce no control content: they send
// their object messages to the character at once.
//
// Devices are plain members of CAI_Core, never allocated alone; the owner is the core
// that holds them (not owned). A request made without owner, server, character or
// resource handler, or with an index outside its range, does nothing. Main thread
// only.
#ifndef AI_DEVICE_H
#define AI_DEVICE_H

#include "MDA_Vector.h"
#include "MMath.h"
#include "MRTC_Str.h"

class CAI_Core;
class CRegistry;

// ---------------------------------------------------------------------------------
class CAI_Device
{
public:
	CAI_Core* m_pAI;
	uint8 m_bAvailable; // nobody used the device this tick
	uint8 m_bLocked;    // taken without a request

	CAI_Device() : m_pAI(nullptr), m_bAvailable(1), m_bLocked(0) {}
	virtual ~CAI_Device() {}

	void SetAI(CAI_Core* _pAI) { m_pAI = _pAI; }
	CAI_Core* GetAI() const { return m_pAI; }

	// ---- Virtual operations, in slot order --------------------------------------
	virtual bool IsAvailable();
	// Takes the device for this tick; without a request it is also locked. Answers
	// _bRequest.
	virtual bool Use(bool _bRequest);
	virtual void Free();
	// The per-tick reset: available and unlocked.
	virtual void OnRefresh();
	// The request of this tick: true when the device was used with a request (not
	// locked). _pValue and _pOut (each may be null) receive the class's values; a
	// single number goes in the x component of _pOut.
	virtual bool GetControl(int* _pValue, CVec3Dfp32* _pOut);
};

// ---------------------------------------------------------------------------------
class CAI_Device_Look : public CAI_Device
{
public:
	CVec3Dfp32 m_Change; // requested look change: roll, pitch, heading (revolutions)
	CVec3Dfp32 m_Target; // the character's look angles plus the change

	CAI_Device_Look();
	using CAI_Device::Use;
	// Stores the change; with an owner that has a character the look target is its
	// current angles (0, pitch, heading) plus the change. Zeros hold the look still.
	void Use(fp32 _x, fp32 _y, fp32 _z);
	const CVec3Dfp32* GetLookTarget() const { return &m_Target; }
	void OnRefresh() override;
	// The change (FLT_MAX in all three when there is none).
	bool GetControl(int* _pValue, CVec3Dfp32* _pOut) override;
};

// ---------------------------------------------------------------------------------
class CAI_Device_Turn : public CAI_Device
{
public:
	enum { TURN_DELAY = 5 };
	int32 m_Value;
	int32 m_NextTick; // game tick from which a turn is allowed again

	CAI_Device_Turn() : m_Value(0), m_NextTick(0) {}
	using CAI_Device::Use;
	// Only with owner and server and once the game tick reaches the next allowed tick;
	// with _bDelay the next turn is allowed 5 ticks later.
	void Use(int _Value, bool _bDelay);
	void OnRefresh() override;
	// (0, 0, value), written always.
	bool GetControl(int* _pValue, CVec3Dfp32* _pOut) override;
};

// ---------------------------------------------------------------------------------
class CAI_Device_Move : public CAI_Device
{
public:
	CVec3Dfp32 m_Move; // a direction scaled by speed, in the character's control frame
	int8 m_Flags;

	CAI_Device_Move();
	using CAI_Device::Use;
	// All zeros stop the character.
	void Use(fp32 _x, fp32 _y, fp32 _z, int _Flags);
	// Replaces the flags without using the device, while it is available.
	void SetMoveFlags(int _Flags);
	int GetMoveFlags() const { return m_Flags; }
	void OnRefresh() override;
	// Always true: the flags and vector, or zeros when the device is unused or locked,
	// so the character stops in every tick nobody moves it.
	bool GetControl(int* _pValue, CVec3Dfp32* _pOut) override;
};

// ---------------------------------------------------------------------------------
class CAI_Device_Jump : public CAI_Device
{
public:
	int32 m_bJump;

	CAI_Device_Jump() : m_bJump(0) {}
	using CAI_Device::Use;
	// Sets the jump flag and takes the device, even when it was taken this tick.
	void Use();
	void OnRefresh() override;
	bool GetControl(int* _pValue, CVec3Dfp32* _pOut) override;
};

// ---------------------------------------------------------------------------------
// The speaking device: the AI speaks through dialogue entries of its own character,
// and every AI of the world keeps a shared gap between sounds.
class CAI_Device_Sound : public CAI_Device
{
public:
	enum
	{
		IDLE = 0,
		DETECT = 1,
		SPOT = 2,
		CHARGE = 3,
		TAUNT_SHORT = 4,
		TAUNT_LONG = 5,
		NUMTYPES = 6,
		NOTYPE = 255,

		// Gaps after the newest AI sound of any AI before another may start.
		LONG_GAP = 60,  // IDLE and TAUNT_LONG
		SHORT_GAP = 20, // the others
		// A SPOT that comes too soon waits this long and then tries CHARGE.
		SPOT_RETRY_TICKS = 30,
		// The character's message that starts a dialogue entry.
		OBJMSG_STARTDIALOGUE = 0x100C,
	};

	// An element of the sound lists.
	class CSound
	{
	public:
		int8 m_Type = -1;
		int16 m_iSound = 0;  // map index of a sound resource
		uint16 m_Ticks = 0;  // its length
	};

	TList_Vector<CSound> m_llSounds[NUMTYPES];
	int32 m_BusyTicks;
	uint8 m_PendingType;        // NOTYPE: none
	uint8 m_lbPlayedOnce[NUMTYPES];
	int32 m_RandomCountdown;    // -1: not drawn yet

	CAI_Device_Sound();
	// Copies own their sound lists: a core copied into a subclass keeps its lists when
	// the original is destroyed.
	CAI_Device_Sound(const CAI_Device_Sound& _Other);
	CAI_Device_Sound& operator=(const CAI_Device_Sound& _Other);

	// The dialogue entry and default busy time of a type (0 outside 0..5).
	static int GetDialogue(int _Type);
	static int GetDefaultTicks(int _Type);
	// The ticks of a length in seconds: trunc(seconds x 20 + 0.5), at least 0; a
	// value that is not a number gives 0 and a huge one the largest int.
	static int SecondsToTicks(fp32 _Seconds);

	using CAI_Device::Use;
	// Speaks type _Type (0..5) while the device is free, unless any AI spoke too
	// recently (a too-early SPOT waits 30 ticks and then tries CHARGE); keeps the device
	// busy _Ticks ticks (the type's default when negative) and records the sound in the
	// shared ring.
	void Play(int _Type, int _Ticks);
	// Plays a type once (the flag is set whether or not anything was heard).
	void PlayOnce(int _Type);
	void SetPlayedOnce(int _Type, bool _bPlayed);
	bool CanPlayOnce(int _Type) const;
	// Whether any AI spoke too recently for this type.
	bool IsTooSoon(int _Type);
	// Idle chatter: plays when the countdown reaches 0 on a free device and draws a new
	// countdown of _MinTicks.._MaxTicks; a fresh device only draws.
	void UseRandom(int _Type, int _MinTicks, int _MaxTicks);
	// On every _Period-th AI tick, with the chance: Play. A period below 1 plays
	// nothing.
	void PlayChance(int _Type, fp32 _Chance, int _Period);

	// Sounds by resource index, at the character's focus point.
	void PlayWave(int _iSound);
	void PlayWaveFor(int _iSound, fp32 _Seconds);
	void UseWaveTicks(int _iSound, int _Ticks);
	void UseWave(int _iSound, fp32 _Seconds);
	// The same by sound name, resolved through the server's map data.
	void PlayWave(const CStr& _Sound);
	void PlayWaveFor(const CStr& _Sound, fp32 _Seconds);
	void UseWaveTicks(const CStr& _Sound, int _Ticks);
	void UseWave(const CStr& _Sound, fp32 _Seconds);

	// The sound lists of the types (kept for content; nothing here plays from them).
	// A sound index outside 0..32767 or a length above 65535 ticks does not fit an
	// element and is refused with a console warning.
	void AddSound(int _iSound, int _Type, fp32 _Seconds);
	void RemoveSound(int _iSound, int _Type);
	void AddSound(const CStr& _Sound, int _Type, fp32 _Seconds);
	void RemoveSound(const CStr& _Sound, int _Type);
	// One type's list, or all six for -1.
	void ClearSounds(int _Type);
	// A key "AI_SOUND_" + type name valued "sound[:seconds]" (1 second by default).
	// Safe on any key; null does nothing.
	void AddSoundFromKey(const CRegistry* _pKey);

	void Free() override;
	// Busy ticks left: the device stays taken and counts down; none left: free, and a
	// pending type is played.
	void OnRefresh() override;
	bool GetControl(int* _pValue, CVec3Dfp32* _pOut) override;

private:
	int ResolveSound(const CStr& _Sound);
	void CopyFrom(const CAI_Device_Sound& _Other);
};

// ---------------------------------------------------------------------------------
class CAI_Device_Item : public CAI_Device
{
public:
	int32 m_Mode;
	int32 m_Param;          // -1: none
	int32 m_DelayedMode;
	int32 m_DelayedParam;
	int32 m_DelayTicks;     // -1: none
	int32 m_HoldTicks;      // -1: none

	CAI_Device_Item();
	using CAI_Device::Use;
	// Mode 0 does nothing; mode 4 with an item identifier (>= 0) stores it, mode 4
	// without one becomes mode 2; other modes are stored as given.
	void Use(int _Mode, int _Param);
	// With a delay the device is taken now and the request made when the delay runs
	// out; otherwise Use.
	void UseDelayed(int _Delay, int _Mode, int _Param);
	// Mode 1 for _Ticks ticks.
	void Hold(int _Ticks);
	void OnRefresh() override;
	// The mode; the parameter (as a float in x) only for mode 4.
	bool GetControl(int* _pValue, CVec3Dfp32* _pOut) override;
};

// ---------------------------------------------------------------------------------
class CAI_Device_Stance : public CAI_Device
{
public:
	enum
	{
		STANCE_DEFAULT = 0,
		STANCE_WARY = 1,
		STANCE_HOSTILE = 14,
		STANCE_CROUCH = -1,
	};

	int32 m_Stance;
	uint8 m_bHold;

	CAI_Device_Stance() : m_Stance(0), m_bHold(0) {}
	using CAI_Device::Use;
	// Works while the device is free or a held stance is stored; a held stance is
	// requested again at every reset.
	virtual void Use(int _Stance, bool _bHold);
	// Does nothing (the stance-taking action and event reactions call it).
	void SetStance(int _Stance);
	// "DEFAULT" 0, "WARY" 1, "HOSTILE" 14, "CROUCH" -1 in any case; anything else 0.
	static int StrToStance(const CStr& _Name);
	void OnRefresh() override;
	bool GetControl(int* _pValue, CVec3Dfp32* _pOut) override;
};

// ---------------------------------------------------------------------------------
class CAI_Device_Animation : public CAI_Device
{
public:
	enum
	{
		IDLE_ANIMATION = 246,
		// The character's message that plays (param0 the animation, 0 stops; param1 1
		// for the torso only) and answers the ticks the animation takes.
		OBJMSG_PLAYANIMATION = 0x106B,
	};

	int32 m_BusyTicks; // -1: never started
	uint8 m_bFlag;
	int32 m_iAnim;

	CAI_Device_Animation() : m_BusyTicks(-1), m_bFlag(0), m_iAnim(0) {}
	using CAI_Device::Use;
	// Plays animation _iAnim (below 1 frees the device) and keeps the device busy for
	// the character's answer plus _ExtraTicks; without _bForce only while free.
	void Use(int _iAnim, int _ExtraTicks, bool _bFlag, bool _bForce);
	// Types 0, 1 and 3 play the idle animation 246; others nothing.
	void PlayIdle(int _Type, int _ExtraTicks, bool _bForce);
	void Stop() { Free(); }
	void OnRefresh() override;
	bool GetControl(int* _pValue, CVec3Dfp32* _pOut) override;
};

// ---------------------------------------------------------------------------------
class CAI_Device_Melee : public CAI_Device
{
public:
	int32 m_Action;
	int32 m_Param;

	CAI_Device_Melee() : m_Action(0), m_Param(0) {}
	using CAI_Device::Use;
	// Stores the request and locks the owner's look and move devices for the tick.
	void Use(int _Action, int _Param);
	void OnRefresh() override;
	bool GetControl(int* _pValue, CVec3Dfp32* _pOut) override;
};

// ---------------------------------------------------------------------------------
class CAI_Device_Ranged : public CAI_Device
{
public:
	int32 m_Value;

	CAI_Device_Ranged() : m_Value(0) {}
	using CAI_Device::Use;
	void Use(int _Value);
	void OnRefresh() override;
	bool GetControl(int* _pValue, CVec3Dfp32* _pOut) override;
};

// ---------------------------------------------------------------------------------
class CAI_Device_ControlMode : public CAI_Device
{
public:
	int8 m_Mode;
	int16 m_Param; // an object index, for instance

	CAI_Device_ControlMode() : m_Mode(0), m_Param(0) {}
	using CAI_Device::Use;
	// A mode outside -128..127 or a parameter outside -32768..32767 does not fit and
	// is refused with a console warning.
	void Use(int _Mode, int _Param);
	void OnRefresh() override;
	// Always true: the mode and parameter, or zeros when unused or locked.
	bool GetControl(int* _pValue, CVec3Dfp32* _pOut) override;
};

#endif
