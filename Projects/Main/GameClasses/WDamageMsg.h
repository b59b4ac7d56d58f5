// Damage between world objects. A hit travels as object message 0x102 carrying a
// CWO_DamageMsg; area damage as message 0x101 carrying a CWO_ShockwaveMsg, sent to
// every object inside a sphere, which each receiver turns into an ordinary damage
// record with GetTracedDamage (line of sight, falloff, a push away from the centre).
// The objects that deal damage keep their settings from template and entity keys in
// the two descriptions, CWO_DamageDesc and CWO_ShockwaveDesc, parsed from
// comma-separated text.
//
// The records never leave the process: they are passed by pointer for the length of
// a synchronous send, and receivers accept a record only when the message's data size
// is the record's own size.
#ifndef WDAMAGEMSG_H
#define WDAMAGEMSG_H

#include "MMath.h"
#include "MRTC_Str.h"

class CCollisionInfo;
class CWObject_Message;
class CWorld_Server;

enum
{
	OBJMSG_PHYSICS_SHOCKWAVE = 0x101,
	OBJMSG_PHYSICS_DAMAGE = 0x102,
};

// Damage types: bits 0-14 are named by this table (bit = position), bit 15 has no
// name. Null-terminated, for CStr::TranslateFlags.
extern const char* g_lpDamageTypeNames[];

enum
{
	DAMAGETYPE_FIRE = 1 << 0,
	DAMAGETYPE_COLD = 1 << 1,
	DAMAGETYPE_POISON = 1 << 2,
	DAMAGETYPE_MAGIC = 1 << 3,
	DAMAGETYPE_PIERCE = 1 << 4,
	DAMAGETYPE_SLASH = 1 << 5,
	DAMAGETYPE_CRUSH = 1 << 6,
	DAMAGETYPE_HACK = 1 << 7,
	DAMAGETYPE_STAB = 1 << 8,
	DAMAGETYPE_EXPLOSIVE = 1 << 9,
	DAMAGETYPE_SPECIAL = 1 << 10,
	DAMAGETYPE_SUFFOCATE = 1 << 11,
	DAMAGETYPE_SUMMON = 1 << 12,
	DAMAGETYPE_SNIPER = 1 << 13,
	DAMAGETYPE_BLOCKABLE = 1 << 14,
	DAMAGETYPE_UNBLOCKABLE = 1 << 15, // unnamed; set by the melee weapon
};

// ---------------------------------------------------------------------------------
// CWO_DamageMsg: the data of message 0x102.
// ---------------------------------------------------------------------------------
class CWO_DamageMsg
{
public:
	enum
	{
		FLAGS_POSITION = 1 << 0,
		FLAGS_FORCE = 1 << 1,
		FLAGS_SPLATTER = 1 << 2,
		FLAGS_VECTORS = FLAGS_POSITION | FLAGS_FORCE | FLAGS_SPLATTER,
	};

	int16 m_Damage;
	uint16 m_DamageType;
	uint8 m_HitLocation;  // the collision's location byte when the damage comes from a collision
	uint8 m_Extra;        // every sender leaves 255
	int32 m_liResponseID[3]; // hit-response ids, -1 for none
	int32 m_Attack;       // the active attack's id (melee), the strength (damage objects)
	int32 m_Reserved;
	uint32 m_Flags;       // FLAGS_*; other bits are the sender's and Clear keeps them
	CVec3Dfp32 m_Position;
	CVec3Dfp32 m_Force;
	CVec3Dfp32 m_SplatterDir;
	int32 m_Answer;       // written by the receiver: the material it was hit on
	const char* m_pDamageEffect;            // not owned; valid while the message is delivered
	const CCollisionInfo* m_pCollisionInfo; // not owned; likewise

	// Cleared, with every flag bit 0.
	CWO_DamageMsg();
	// Each vector that is given is copied and sets its flag bit; a missing one clears
	// it. The amount is limited to the int16 range. Response ids -1, attack, reserved
	// word and answer 0.
	CWO_DamageMsg(int _Damage, int _DamageType, const CVec3Dfp32* _pPosition = nullptr,
		const CVec3Dfp32* _pForce = nullptr, const CVec3Dfp32* _pSplatterDir = nullptr,
		const CCollisionInfo* _pCollisionInfo = nullptr, int _HitLocation = 0, const char* _pDamageEffect = nullptr,
		int _Extra = 255);

	// Damage 0, types 0, hit location 0, extra 255, response ids -1, attack, reserved
	// and answer 0, no effect or collision, flag bits 0-2 cleared (the others kept).
	void Clear();

	// Message 0x102 from _iSender, both parameters 0, carrying this record.
	CWObject_Message GetMessage(int _iSender) const;
	// Delivered to one object; its answer.
	mint Send(int _iTarget, int _iSender, CWorld_Server* _pWServer) const;
	// Delivered to every object of a selection.
	void SendToSelection(int _iSel, int _iSender, CWorld_Server* _pWServer) const;

	// The record a message carries, or null when the data pointer is null or the size
	// is not this record's.
	static CWO_DamageMsg* GetSafe(const CWObject_Message& _Msg);
};

// ---------------------------------------------------------------------------------
// CWO_ShockwaveMsg: the data of message 0x101.
// ---------------------------------------------------------------------------------
class CWO_ShockwaveMsg
{
public:
	CVec3Dfp32 m_Center;
	int32 m_Damage;
	int32 m_DamageType;  // only the low 16 bits reach damage records
	fp32 m_Range;        // radius of the sphere
	fp32 m_Force;
	fp32 m_EdgeFactor;   // damage fraction left at the edge of the range
	int32 m_liID[3];     // -1 for none
	uint8 m_bTrace;      // receivers test line of sight

	// Everything 0 but the ids (-1) and the trace flag (1).
	CWO_ShockwaveMsg();
	CWO_ShockwaveMsg(const CVec3Dfp32& _Center, fp32 _Range, fp32 _Force, int _Damage, int _DamageType,
		fp32 _EdgeFactor);

	// Message 0x101 to every PHYSOBJECT or TRIGGER object (mask 0x404) whose bounds
	// meet the sphere of the range round the centre, but the _nExclude objects of
	// _piExclude (which may be null when _nExclude is 0).
	void Send(const int16* _piExclude, int _nExclude, int _iSender, CWorld_Server* _pWServer) const;

	// The damage this shockwave does to a target at _Pos with radius _Radius and height
	// _Height: amount, type, hit location 0, force and position (with their flag bits)
	// into _Damage, which the receiver has cleared. False when the target is out of
	// range or hidden behind another object.
	bool GetTracedDamage(int _iTarget, const CVec3Dfp32& _Pos, fp32 _Radius, fp32 _Height, CWorld_Server* _pWServer,
		CWO_DamageMsg& _Damage) const;

	static CWO_ShockwaveMsg* GetSafe(const CWObject_Message& _Msg);
};

// ---------------------------------------------------------------------------------
// CWO_DamageDesc: amount, damage-type bits and duration in server ticks.
// ---------------------------------------------------------------------------------
class CWO_DamageDesc
{
public:
	int32 m_Damage;
	int32 m_DamageType;
	int32 m_Duration;

	CWO_DamageDesc(int _Damage = 0, int _DamageType = 0, int _Duration = 0)
		: m_Damage(_Damage), m_DamageType(_DamageType), m_Duration(_Duration)
	{
	}

	bool IsValid() const { return m_Damage > 0; }
	// Amounts added, type bits or-ed, durations added. _Out may be _a or _b.
	static void Combine(const CWO_DamageDesc& _a, const CWO_DamageDesc& _b, CWO_DamageDesc& _Out);

	// "amount[,types[,seconds]]": the amount as an integer; the types (trimmed) through
	// _ppTypeNames when given; the seconds as ticks (x 19.99999970197678, truncated).
	// Fields that are missing keep their values. Safe on any text.
	void Parse(const CStr& _Text, const char** _ppTypeNames);

	// Sends the description as a damage record scaled by _Scale; nothing (answer 0)
	// when the amount is below 1 and no response id is given. With a collision the
	// position is the collision's, the force _Scale x the force direction, the
	// splatter the given direction or else the force, the hit location the
	// collision's; without one there is no position, force or splatter, no response
	// ids and no attack. The receiver's answer.
	mint Send(int _iTarget, int _iSender, CWorld_Server* _pWServer, const CCollisionInfo* _pCollisionInfo = nullptr,
		const CVec3Dfp32* _pForceDir = nullptr, const CVec3Dfp32* _pSplatterDir = nullptr,
		const char* _pDamageEffect = nullptr, fp32 _Scale = 1.0f, int _Attack = 0, int _iResponse0 = -1,
		int _iResponse1 = -1, int _iResponse2 = -1) const;
	// A record of the amount and type (low 16 bits) with the position when given.
	mint SendSimple(int _iTarget, int _iSender, CWorld_Server* _pWServer, const CVec3Dfp32* _pPosition = nullptr,
		const char* _pDamageEffect = nullptr) const;
};

// ---------------------------------------------------------------------------------
// CWO_ShockwaveDesc: range, force, a damage description, edge factor, ids and the
// trace flag.
// ---------------------------------------------------------------------------------
class CWO_ShockwaveDesc
{
public:
	fp32 m_Range;
	fp32 m_Force;
	CWO_DamageDesc m_Damage;
	fp32 m_EdgeFactor;
	int32 m_liID[3];
	uint8 m_bTrace;

	// Ids -1, trace flag 1.
	CWO_ShockwaveDesc(fp32 _Range = 0.0f, fp32 _Force = 0.0f, int _Damage = 0, int _DamageType = 0, int _Duration = 0,
		fp32 _EdgeFactor = 0.0f);

	bool IsValid() const { return m_Damage.m_Damage > 0 || (m_Range > 0.0f && m_Force > 0.0f); }
	// _Out is a copy of the first valid of _a and _b (unchanged when neither is); then
	// each id is _a's unless that is -1, else _b's. _Out may be _a or _b.
	static void Combine(const CWO_ShockwaveDesc& _a, const CWO_ShockwaveDesc& _b, CWO_ShockwaveDesc& _Out);

	// "range,force[,damage description]": range and force read as integers; the rest
	// as CWO_DamageDesc::Parse. Edge factor, ids and trace flag are not read. Safe on
	// any text.
	void Parse(const CStr& _Text, const char** _ppTypeNames);

	// A shockwave record of this description at _Center (the duration is not carried),
	// sent as CWO_ShockwaveMsg::Send.
	void Send(const CVec3Dfp32& _Center, const int16* _piExclude, int _nExclude, int _iSender,
		CWorld_Server* _pWServer) const;
};

#endif
