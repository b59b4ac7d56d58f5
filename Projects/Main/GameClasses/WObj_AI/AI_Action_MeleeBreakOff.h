// Taking an AI character out of a melee: it walks toward a destination, side-steps and
// backs off while the handler's target stays close, keeps fighting while the target
// is within the flank range, and sends its end messages when it arrives. Level
// scripts start it through impulse 121 (the destination named by the impulse text).
// Main thread only.
#ifndef AI_ACTION_MELEEBREAKOFF_H
#define AI_ACTION_MELEEBREAKOFF_H

#include "AI_Action.h"

#include "MDA_Vector.h"
#include "WObjects/WObj_SimpleMessage.h"

class CAI_AgentInfo;

class CAI_Action_MeleeBreakOff : public CAI_Action
{
public:
	enum
	{
		PARAM_FLANKRANGE = PARAM_BASE_END, // 3
		PARAM_DESTINATION,                 // 4
		PARAM_ENDMESSAGE,                  // 5
		PARAM_FLAGS,                       // 6

		FLAGS_BLOCK = 1 << 0,

		// Chosen moves.
		MOVE_NONE = 255,
		MOVE_ADVANCE = 0,
		MOVE_RETREAT = 1,
		MOVE_FLANKLEFT = 2,
		MOVE_FLANKRIGHT = 3,

		// Step-state bit: backing off is possible (set after a side-step).
		STEP_CANBACKOFF = 1 << 0,
	};

	CVec3Dfp32 m_Destination;   // FLT_MAX in all three: unset
	fp32 m_FlankRangeSqr;
	uint8 m_BreakOffFlags;
	uint8 m_StepState;          // 255 after construction and at every start
	int32 m_NextDecisionTick;
	TList_Vector<CWO_SimpleMessage> m_lEndMessages;
	uint8 m_Move;
	int32 m_BlockUntilTick;
	uint8 m_bFlanking;

	CAI_Action_MeleeBreakOff(CAI_ActionHandler* _pHandler, int _Priority);

	// DESTINATION as text names an object through the core's single-target lookup; its
	// position at that moment becomes the destination (a name of no object leaves it
	// unset). ENDMESSAGE as text is parsed and appended (any text parses). FLAGS over
	// "BLOCK", FLANKRANGE as a number. Safe on any text.
	void SetParameter(int _Param, const CStr& _Value) override;
	// DESTINATION: the position itself.
	void SetParameter(int _Param, const CVec3Dfp32& _Value) override;
	// FLANKRANGE, stored squared.
	void SetParameter(int _Param, fp32 _Value) override;
	// FLAGS; FLANKRANGE through the real form.
	void SetParameter(int _Param, int _Value) override;
	// ENDMESSAGE: a copy of the message is appended.
	void SetParameter(int _Param, const CWO_SimpleMessage& _Msg) override;
	int StrToParam(const CStr& _Key, int* _pKind) override;
	// The flag list over "BLOCK" (any case).
	int StrToValue(const CStr& _Word) override;
	int GetDeviceMask() override { return DEVICE_MOVE | DEVICE_MELEE; }
	// The base rule and a current target.
	bool IsValid() override;
	// Valid with defensive 100 and value 3 = 50 whenever IsValid holds.
	void GetEstimate(CAI_ActionEstimate& _Estimate) override;
	void OnTakeAction() override;
	// The destination moved onto standable ground, the step state reset, and the
	// initiative this AI may hold over the target released.
	int OnStart() override;
	void OnStop() override;
	// The precache request of every end message, from the AI's character.
	void OnPrecache() override;

	bool HasDestination() const;

private:
	// The move-room test of the handler for a chosen move (0..3) over the short range.
	bool HasRoom(CAI_AgentInfo* _pTarget, int _Move);
	void ChooseStep(CAI_AgentInfo* _pTarget, fp32 _d, fp32 _F, int32 _Now);
	void SendEndMessages(int _iTarget);
};

#endif
