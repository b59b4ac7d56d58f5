// Walking about when nothing urgent happens, all through the move device: PATROLPATH
// walks along an engine path object (catching up with the path's moving point,
// waiting at its end facing along it), LEAD walks the same way only while the player
// it leads keeps up and otherwise waits for that player, and ROAM wanders to free
// spots ahead in a slowly drifting direction. The path object is asked through the
// core's GetObjectMatrix and SendPathQuery and stopped with message 0x110. Each class
// registers itself for its type number. Main thread only.
#ifndef AI_ACTION_PATROLPATH_H
#define AI_ACTION_PATROLPATH_H

#include "AI_Action.h"

class CWObject_Interface_AI;

class CAI_Action_PatrolPath : public CAI_Action
{
public:
	enum
	{
		PARAM_PATH = PARAM_BASE_END, // 3

		// The path object's message that stops it (param0 0).
		OBJMSG_PATH_RUN = 0x110,
	};

	int32 m_iPath;          // the path object's index, 0 none
	uint8 m_bCatchingUp;    // walking toward the path rather than along it
	CVec3Dfp32 m_PathPoint; // FLT_MAX: unset
	CVec3Dfp32 m_PathDir;   // the path's forward axis at the point; FLT_MAX: unset
	uint8 m_bAtEnd;

	CAI_Action_PatrolPath(CAI_ActionHandler* _pHandler, int _Priority);
	using CAI_Action::SetParameter;
	// PATH as the path object's index.
	void SetParameter(int _Param, int _Value) override;
	// PATH names the object (resolved through the core's targets); an unknown name
	// leaves the index as it is; nothing without a core.
	void SetParameter(int _Param, const CStr& _Value) override;
	int StrToParam(const CStr& _Key, int* _pKind) override;
	int GetDeviceMask() override { return DEVICE_MOVE; }
	// The base rule and a path object in the world.
	bool IsValid() override;
	void GetEstimate(CAI_ActionEstimate& _Estimate) override;
	void OnTakeAction() override;
	void OnStop() override;

protected:
	// The path object's transform at its current time (row 0 forward, row 3 position).
	CMat4Dfp32 GetPathTransform();
	// Moves the path's follow point _Distance along; its transform in _pOut when given.
	void AdvancePath(fp32 _Distance, CMat4Dfp32* _pOut);
	// Message 0x110 with parameter 0 from the own character: the path stops.
	void StopPath();
};

class CAI_Action_Lead : public CAI_Action_PatrolPath
{
public:
	enum
	{
		SEARCH_PERIOD = 20,
		KEEPUP_RANGE = 300,
	};

	CAI_Action_Lead(CAI_ActionHandler* _pHandler, int _Priority);
	// PatrolPath's rule and a follower: a living friendly player that is not a bot,
	// nearer than 8192 units.
	bool IsValid() override;
	void GetEstimate(CAI_ActionEstimate& _Estimate) override;
	void OnTakeAction() override;

	// The follower kept in the handler's leader memory, searched again at most every
	// 20 ticks; null when there is none.
	CWObject_Interface_AI* GetFollower();
	bool IsGoodFollower(int _iObject);
};

class CAI_Action_Roam : public CAI_Action
{
public:
	CVec3Dfp32 m_RoamPos; // FLT_MAX: unset

	CAI_Action_Roam(CAI_ActionHandler* _pHandler, int _Priority);
	int GetDeviceMask() override { return DEVICE_MOVE; }
	void GetEstimate(CAI_ActionEstimate& _Estimate) override;
	void OnTakeAction() override;
	void OnStop() override;

	// The core's look heading, the own heading while it is unset.
	fp32 GetLookHeading();
};

#endif
