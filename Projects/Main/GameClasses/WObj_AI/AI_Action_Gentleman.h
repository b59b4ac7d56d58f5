// Turn-taking in close combat: when several AI characters fight one target, only the
// attacker that holds the target's initiative attacks; the others wait at a distance,
// circle, flank, dodge, block, taunt and strike only at openings. The estimate decides
// each tick whether the AI may go for the initiative: when it may, the estimate is
// invalid and the handler's melee manoeuvres do the fighting; when it must wait, the
// estimate is valid and this action moves the character around the target. The
// initiative itself is kept by the target's AI core. Main thread only.
#ifndef AI_ACTION_GENTLEMAN_H
#define AI_ACTION_GENTLEMAN_H

#include "AI_Action.h"

class CAI_AgentInfo;
class CWObject_Interface_AI;

class CAI_Action_MeleeGentlemanFighting : public CAI_Action
{
public:
	// Flags, bit i for word i of the flag list.
	enum
	{
		FLAGS_BLOCK = 1 << 0,
		FLAGS_HITRELINIT = 1 << 1,
		FLAGS_COMMANDER = 1 << 2,
		FLAGS_FLANK = 1 << 3,
		FLAGS_ORDERFLANK = 1 << 4,
		FLAGS_AGGRESSIVE = 1 << 5,
		FLAGS_RANGEFORCERELINIT = 1 << 6,
		FLAGS_DODGELEFT = 1 << 7,
		FLAGS_DODGERIGHT = 1 << 8,
		FLAGS_DODGEBACK = 1 << 9,
		FLAGS_LOSRELINIT = 1 << 10,
		FLAGS_COWARD = 1 << 11,
		FLAGS_CIRCLE = 1 << 12,
		FLAGS_REACTIVE = 1 << 13,
		FLAGS_RANDOMFAILSAFE = 1 << 14,
		FLAGS_SYNCHEDCHARGE = 1 << 15,
		FLAGS_TAUNTPATTERN = 1 << 16,
		FLAGS_SHARK3HYENA2 = 1 << 17,
		FLAGS_CALLFORHELP = 1 << 18,
		FLAGS_BISHOP = 1 << 19,
	};

	enum
	{
		PARAM_DISTANCE = PARAM_BASE_END, // 3
		PARAM_ATTACKRANGE,               // 4
		PARAM_ATTACKFREQ,                // 5
		PARAM_RETALIATIONTIME,           // 6
		PARAM_RANGERELINIT,              // 7
		PARAM_INITDURATION,              // 8
		PARAM_FLANKANGLETHRESHOLD,       // 9
		PARAM_DEFENCEFREQ,               // 10
		PARAM_FAILSAFETIME,              // 11
		PARAM_TAUNTCHANCE,               // 12
		PARAM_TAUNTFAILSAFECHANCE,       // 13
		PARAM_SOUNDCHANCE,               // 14
		PARAM_BLOCKRELIEFDURATION,       // 15
		PARAM_FLAGS,                     // 16

		// States.
		STATE_NORMAL = 0,
		STATE_FLANKPOINT = 1,
		STATE_RELOCATING = 2,
		STATE_TAUNTING = 3,

		// Chosen moves (also the move-room directions).
		MOVE_NONE = 255,
		MOVE_ADVANCE = 0,
		MOVE_RETREAT = 1,
		MOVE_FLANKLEFT = 2,
		MOVE_FLANKRIGHT = 3,

		// The signal that spreads the taunt stage.
		SIGNAL_TAUNTSTAGE = 1,
		// The estimate value of waiting.
		VALUE_WAIT = 6,
	};

	fp32 m_DistanceSqr;          // FLT_MAX: none
	uint32 m_GFFlags;
	fp32 m_AttackRangeSqr;
	int32 m_AttackChance;        // whole percents 0..100
	int32 m_RetaliationTicks;
	fp32 m_ReleaseRangeSqr;
	uint16 m_InitDuration;       // ticks
	fp32 m_FlankAngleThreshold;  // revolutions
	int32 m_DefenceChance;
	int32 m_FailsafeTicks;
	int32 m_TauntChance;
	int32 m_TauntFailsafeChance;
	int32 m_SoundChance;
	int16 m_BlockReliefTicks;    // below 0: off
	int32 m_StepFlags;           // bit 0: backing off is possible; -1 at each start
	int32 m_NextDecisionTick;
	uint8 m_Move;
	int32 m_BlockUntilTick;
	int32 m_HoldUntilTick;       // a newly won initiative is kept until then
	int32 m_DodgeUntilTick;
	CVec3Dfp32 m_FlankOffset;    // from the target to the wanted flank point; FLT_MAX unset
	uint8 m_State;
	int32 m_FailsafeTick;        // -1: not running
	int8 m_TauntStage;           // -1 after a failed taunt

	CAI_Action_MeleeGentlemanFighting(CAI_ActionHandler* _pHandler, int _Priority);

	// Ids 3 to 15 as reals: distances stored squared, times in seconds as ticks (x 20,
	// truncated), chances given as fractions stored as whole percents (clamped to
	// 0..100), FLANKANGLETHRESHOLD in degrees stored in revolutions. FLAGS through the
	// flag words. Safe on any text and any number.
	void SetParameter(int _Param, const CStr& _Value) override;
	void SetParameter(int _Param, fp32 _Value) override;
	void SetParameter(int _Param, int _Value) override;
	using CAI_Action::SetParameter;
	int StrToParam(const CStr& _Key, int* _pKind) override;
	int StrToValue(const CStr& _Word) override;
	int GetDeviceMask() override { return DEVICE_MOVE | DEVICE_MELEE; }
	// The base rule, a current target, and in melee (the knowledge base's or the
	// handler's melee range).
	bool IsValid() override;
	// Invalid while the AI may go for the initiative (the manoeuvres fight); valid with
	// value 6 = 100 while it waits, and then the initiative it may hold is given up.
	void GetEstimate(CAI_ActionEstimate& _Estimate) override;
	void OnTakeAction() override;
	int OnStart() override;
	void OnStop() override;
	// Signal 1 raises the taunt stage to _Value when that is higher (true); anything
	// else answers false.
	bool OnSignal(int _Signal, int _Value) override;

	// The target moves fast or uses a weapon.
	bool IsTargetBusy(CWObject_Interface_AI* _pTarget);

private:
	void Relocate();
	void StartFailsafe(int32 _Now);
	bool HasRoom(CAI_AgentInfo* _pTarget, int _Move, fp32 _Distance);
	// Tells every other attacker's gentleman action of the taunt stage.
	void SpreadTauntStage(CWObject_Interface_AI* _pTarget);
	// The flank side decision of step "no offset yet"; false when the tick must end.
	bool ChooseFlankSide(CAI_AgentInfo* _pTarget, CWObject_Interface_AI* _pAgent, fp32 _d, fp32 _D);
	void DecideMove(CAI_AgentInfo* _pTarget, CWObject_Interface_AI* _pAgent, bool _bFlanking, fp32 _d, fp32 _D,
		int32 _Now, bool& _bEnd);
	void CarryOut(CAI_AgentInfo* _pTarget, CWObject_Interface_AI* _pAgent, bool _bFlanking, fp32 _d, fp32 _D,
		int32 _Now);
};

#endif
