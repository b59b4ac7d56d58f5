// One configurable melee move of an AI character against the handler's current
// target: wait, step forward, back or sideways, turn, or one of six attacks, with an
// optional block and rush. A character's templates define many of them; each one
// estimates itself from range, angle, timing, path room and the situation, and the
// handler runs the best. Manoeuvres chain through the handler's action state: one may
// require a state and may set one when it stops.
//
// The words of the melee device requests these actions send are in AI_MeleeRequests
// below; what the character does with them belongs to the character. Main thread
// only.
#ifndef AI_ACTION_MELEEMANOEUVRE_H
#define AI_ACTION_MELEEMANOEUVRE_H

#include "AI_Action.h"

class CAI_AgentInfo;

// Requests of the melee device (CAI_Device_Melee::Use) and their parameters.
namespace AI_MeleeRequests
{
enum
{
	BLOCK = 4, // OR-ed into any request
	ADVANCE = 8,
	RETREAT = 16,
	FLANKLEFT = 32,
	FLANKRIGHT = 64,
	ATTACKHEAVY = 256,
	ATTACKNORMAL = 512,
	ATTACKSPECIAL0 = 2048,
	ATTACKSPECIAL1 = 4096,
	ATTACKSPECIAL2 = 8192,
	ATTACKSPECIAL3 = 16384,
	MODIFIER = 65536,

	// Parameters that go with MODIFIER.
	PARAM_TURN = 10,
	PARAM_RUSH = 11,   // a rushed move (dodge)
	PARAM_SIDESTEP = 12,
	PARAM_TAUNT = 17,
};
} // namespace AI_MeleeRequests

class CAI_Action_MeleeManoeuvre : public CAI_Action
{
public:
	// Manoeuvre types, the template words of TYPE.
	enum
	{
		MM_WAIT = 0,
		MM_ADVANCE,
		MM_RETREAT,
		MM_FLANKLEFT,
		MM_FLANKRIGHT,
		MM_TURN,
		MM_ATTACKNORMAL,
		MM_ATTACKHEAVY,
		MM_ATTACKSPECIAL0,
		MM_ATTACKSPECIAL1,
		MM_ATTACKSPECIAL2,
		MM_ATTACKSPECIAL3,
		MM_NUMTYPES,
	};

	// Manoeuvre flags, bit i for word i of the flag list.
	enum
	{
		FLAGS_SKILLEST = 1 << 0,
		FLAGS_RANDOMEST = 1 << 1,
		FLAGS_CHECKATTACK = 1 << 2,
		FLAGS_CHECKPATH = 1 << 3,
		FLAGS_ATTACKEST = 1 << 4,
		FLAGS_MOVEEST = 1 << 5,
		FLAGS_FASTEXP = 1 << 6,
		FLAGS_CHECKTARGETPATH = 1 << 7,
		FLAGS_BLOCK = 1 << 8,
		FLAGS_BUTTONMASH = 1 << 9,
		FLAGS_ALWAYSBLOCK = 1 << 10,
		FLAGS_OBJECTIVEONLY = 1 << 11,
		FLAGS_RUSH = 1 << 12,
		FLAGS_CHECKLOS = 1 << 13,
	};

	enum
	{
		PARAM_TYPE = PARAM_BASE_END, // 3
		PARAM_FLAGS,                 // 4
		PARAM_OFFENSIVE,             // 5
		PARAM_DEFENSIVE,             // 6
		PARAM_MINRANGE,              // 7
		PARAM_MAXRANGE,              // 8
		PARAM_OPTIMALRANGE,          // 9
		PARAM_MOVELENGTH,            // 10
		PARAM_INTERVAL,              // 11
		PARAM_ANGLE,                 // 12
		PARAM_MINEXPIRATION,         // 13
		PARAM_MAXEXPIRATION,         // 14
		PARAM_CANTBLOCKMOD,          // 15
		PARAM_UNDERATTACKMOD,        // 16
		PARAM_ACTIONSTATE,           // 17
		PARAM_SETACTIONSTATE,        // 18
		PARAM_MAXDURATION,           // 19
		PARAM_POSPREDICTIONTIME = 21,
		PARAM_UNDERATTACKDURATION = 22,

		ACTIONSTATE_NONE = 255,
	};

	uint8 m_MMType;
	uint16 m_MMFlags;
	fp32 m_MaxRangeSqr;      // FLT_MAX: unset
	fp32 m_MinRangeSqr;
	fp32 m_OptimalRangeSqr;  // -1: unset
	fp32 m_AngleCos;         // -1: any angle
	int8 m_Offensive;
	int8 m_Defensive;
	fp32 m_MoveLength;
	uint16 m_MaxDuration;    // ticks
	uint16 m_Interval;
	uint16 m_MinExpiration;
	uint16 m_MaxExpiration;
	fp32 m_UnderAttackMod;
	fp32 m_CantBlockMod;
	uint8 m_ActionState;     // required; 255 none
	uint8 m_SetActionState;  // set on stop; 255 none
	uint16 m_UnderAttackDuration;
	uint16 m_PosPredictionTime;

	CAI_Action_MeleeManoeuvre(CAI_ActionHandler* _pHandler, int _Priority);

	// The template word of a manoeuvre type (0..11), null outside.
	static const char* GetManoeuvreName(int _Type);
	// The type of a word (any case) or number, -1 for another word.
	static int ManoeuvreFromName(const CStr& _Word);

	// Typed delivery. Integers: TYPE, FLAGS, OFFENSIVE and DEFENSIVE (clamped to
	// -128..127), ACTIONSTATE and SETACTIONSTATE (outside 0..255: none); any other id of
	// the table goes through the real form. Reals: ranges are stored squared, times in
	// seconds become ticks (x 20, truncated, clamped to 0..65535; not a number gives
	// 0), ANGLE in degrees becomes its cosine; an integer id goes through the integer
	// form (truncated, range-checked).
	void SetParameter(int _Param, int _Value) override;
	void SetParameter(int _Param, fp32 _Value) override;
	// Text of an action set: TYPE through the type words, FLAGS through the flag words,
	// ids 5, 6, 17 and 18 as integers and the other ids as reals; safe on any text.
	void SetParameter(int _Param, const CStr& _Value) override;
	void SetParameter(int _Param, const CVec3Dfp32& _Value) override { CAI_Action::SetParameter(_Param, _Value); }
	void SetParameter(int _Param, const CWO_SimpleMessage& _Msg) override { CAI_Action::SetParameter(_Param, _Msg); }
	int StrToParam(const CStr& _Key, int* _pKind) override;
	// The flag list over the fourteen flag words (any case).
	int StrToValue(const CStr& _Word) override;
	int GetDeviceMask() override { return DEVICE_MOVE | DEVICE_MELEE; }
	// The base rule, a current target, in melee (the knowledge base's or the handler's
	// melee range), and with CHECKATTACK not while the target attacks outside its
	// attack state.
	bool IsValid() override;
	void GetEstimate(CAI_ActionEstimate& _Estimate) override;
	void OnTakeAction() override;
	// Sets the handler's action state when one is to be set.
	void OnStop() override;
	// The type, + 256 with BLOCK, + 512 with RUSH.
	int GetSubType() override;
	// The type word, " + Block", " + Rush"; "INVALID!" for a type outside 0..11.
	CStr GetDebugText() override;

	// The estimate factors of a squared distance (1 when no optimal range is set).
	fp32 GetAttackRangeFactor(fp32 _SqrDist) const;
	fp32 GetMoveRangeFactor(fp32 _SqrDist) const;
	// The direction CHECKPATH asks the move-room test for: 1 away (RETREAT), 2 left,
	// 3 right, 0 toward the target for every other type.
	int GetMoveDirection() const;
	// The target's animation graph is in its attack state (state flags 0x400 or 0x800).
	static bool IsInAttackState(CAI_AgentInfo* _pTarget);
};

#endif
