// The twelve behaviour classes of the AI core, each registered for creation under its
// type code (see CAI_Behaviour::CreateBehaviour):
//   Engage (72) <- Ambush (71), SearchNDestroy (75)   AI_Behaviour_Engage.cpp
//   Survive (64) <- Explore (68)                       AI_Behaviour_Survive.cpp
//   Follow (67) <- Guard (66)                          AI_Behaviour_Follow.cpp
//   Patrol (65) <- Lead (74)                           AI_Behaviour_Patrol.cpp
//   Avoid (73), Escape (70), Hold (69)                 AI_Behaviour_Hold.cpp
// Every class does nothing and answers false or zero while its AI is null or the
// core is not valid. Main thread only.
#ifndef AI_BEHAVIOUR_CLASSES_H
#define AI_BEHAVIOUR_CLASSES_H

#include "AI_Behaviour.h"

class CAI_AgentInfo;

// ---------------------------------------------------------------------------------
// Engage: chooses an enemy, keeps or changes it, and fights it (ranged, closing in,
// guard stance, or the action handler in melee).
// ---------------------------------------------------------------------------------
class CAI_Behaviour_Engage : public CAI_Behaviour
{
public:
	int32 m_lAttackWords[3] = {0, 0, 0};
	int32 m_Mode = 0;
	int32 m_iTarget = 0;
	int32 m_nReselect = 0;
	bool m_bFixed = false;
	int32 m_lCombatWords[3] = {0, 0, 0};
	fp32 m_CombatValue = FLT_MAX;
	int32 m_iGivenTarget = 0;
	int32 m_Countdown = 0;
	int32 m_MeleePrio = -1;
	CVec3Dfp32 m_RememberedPos = CVec3Dfp32(FLT_MAX, FLT_MAX, FLT_MAX);
	TList_Vector<int32> m_liAllies;
	bool m_bAlliesBuilt = false;
	// The personality's wish to stand while there is no target (kept here: no writer
	// of the core's pressed flag exists).
	bool m_bStand = false;

	CAI_Behaviour_Engage(CAI_Core* _pAI, int _iTarget, bool _bFixed, int _Type = ENGAGE);

	void OnTakeAction() override;
	void Reset() override;
	bool IsValid() override;
	void SetMode(int _Mode) override;
	// p1 the target, p2 the fixed flag.
	void SetParameters(int _p1, int _p2, const CVec3Dfp32& _a, const CVec3Dfp32& _b) override;
	// The base share plus 128 with a melee weapon wielded, else plus 64.
	int GetPathPrio(fp32 _Closeness) override;
	CStr GetDebugString() override;

	// Known, alive, enemy (or the fixed target) and spotted.
	bool IsValidTarget(int _iObject);
	// The best enemy to fight now, or null (also when it is the current target).
	CAI_AgentInfo* FindBestTarget();
	// The tick's target record, null for none.
	CAI_AgentInfo* SelectTarget();
	// 0..255: how much melee this AI wants now (cached; recomputed outside 1..254 and
	// every tenth AI tick).
	int GetMeleePriority();
	void ResetCombatState();
	// Nearby friendly AIs (built once per engagement) and the use-flag bits set on them.
	void BuildAllies();
	void SetAlliesFlag(int _Flag);

protected:
	void OnEngage();
	void OnMelee(CAI_AgentInfo* _pTarget, fp32 _SqrDist, bool _bForced);
	bool InMeleeInitRange(CAI_AgentInfo* _pAgent);
	void SetAimAt(CAI_AgentInfo* _pAgent);
	// Whether the AI has ever been hurt.
	bool EverHurt();
};

// Ambush: waits and attacks from its place until hurt, then fights as the personality
// says.
class CAI_Behaviour_Ambush : public CAI_Behaviour_Engage
{
public:
	CAI_Behaviour_Ambush(CAI_Core* _pAI, int _iTarget, bool _bFixed);
	void OnTakeAction() override;
	bool IsValid() override;
};

// SearchNDestroy: hunts a target whose position has grown too uncertain.
class CAI_Behaviour_SearchNDestroy : public CAI_Behaviour_Engage
{
public:
	CVec3Dfp32 m_Destination = CVec3Dfp32(FLT_MAX, FLT_MAX, FLT_MAX);
	fp32 m_LastUncertainty = 0.0f;
	int32 m_InvestigateUntil = 0;
	int32 m_StandUntil = 0;
	int32 m_Investigating = 0;

	explicit CAI_Behaviour_SearchNDestroy(CAI_Core* _pAI);
	void OnTakeAction() override;
	bool IsValid() override;
	// The Survive search with a first step toward a far target's path position.
	CVec3Dfp32 FindSearchDestination(CAI_AgentInfo* _pTarget, fp32 _Distance, fp32 _Heading, fp32 _FriendChance);

protected:
	void OnSearch(CAI_AgentInfo* _pTarget, bool _bJustCleared);
	void OnInvestigate(CAI_AgentInfo* _pTarget);
};

// ---------------------------------------------------------------------------------
// Survive: the default behaviour; roams, looks around, joins a higher-ranked friend and
// hands fights to the personality's combat behaviour.
// ---------------------------------------------------------------------------------
class CAI_Behaviour_Survive : public CAI_Behaviour
{
public:
	CVec3Dfp32 m_Destination = CVec3Dfp32(FLT_MAX, FLT_MAX, FLT_MAX);
	fp32 m_Speed = 0.0f;

	explicit CAI_Behaviour_Survive(CAI_Core* _pAI, int _Type = SURVIVE);
	void OnTakeAction() override;

	// A place to walk to about _Distance away along _Heading (revolutions), or with
	// the chance _FriendChance a friend's path position; no position when none is found.
	CVec3Dfp32 FindDestination(fp32 _Distance, fp32 _Heading, fp32 _FriendChance);
	// A known valid friend with an AI core within 200 units that outranks the AI or is
	// no bot.
	bool IsHigherRankedFriendNear();

protected:
	void ClearWalk();
	// The heading drift and the look-around of a roaming tick (steps shared with Explore).
	void DriftAndLook(fp32 _LookSpread);
	// The speed change of every 100th AI tick.
	void VarySpeed();
	fp32 NewSpeed(fp32 _Factor, fp32 _Add);
};

// Explore: roams around a centre for a limited number of ticks.
class CAI_Behaviour_Explore : public CAI_Behaviour_Survive
{
public:
	// The countdown is the base's priority (m_Priority): 0 ends it, -1 never; the
	// core's threat handling renews it through SetPriority.
	CVec3Dfp32 m_Centre = CVec3Dfp32(FLT_MAX, FLT_MAX, FLT_MAX);
	fp32 m_FriendChance = 0.2f;

	CAI_Behaviour_Explore(CAI_Core* _pAI, fp32 _FriendChance, const CVec3Dfp32& _Pos, int _Priority);
	void OnTakeAction() override;
	bool IsValid() override;
	// p1 the priority, a the position.
	void SetParameters(int _p1, int _p2, const CVec3Dfp32& _a, const CVec3Dfp32& _b) override;

protected:
	void SetCentre(const CVec3Dfp32& _Pos, bool _bRunAtLeastIdle);
};

// ---------------------------------------------------------------------------------
// Follow: keeps near a leader. Guard: Follow whose given leader is fixed.
// ---------------------------------------------------------------------------------
class CAI_Behaviour_Follow : public CAI_Behaviour
{
public:
	int32 m_iLeader = 0;
	bool m_bFixed = false;

	CAI_Behaviour_Follow(CAI_Core* _pAI, int _iLeader, bool _bFixed, int _Type = FOLLOW);
	void OnTakeAction() override;
	bool IsValid() override;
	// p1 the leader, p2 the fixed flag.
	void SetParameters(int _p1, int _p2, const CVec3Dfp32& _a, const CVec3Dfp32& _b) override;
	int GetPathPrio(fp32 _Closeness) override;
	CStr GetDebugString() override;

	bool IsValidLeader(int _iObject);
	// The nearest eligible leader within 1000 units (the fixed flag cleared); 0 none.
	int FindLeader();
};

class CAI_Behaviour_Guard : public CAI_Behaviour_Follow
{
public:
	CAI_Behaviour_Guard(CAI_Core* _pAI, int _iLeader);
	void OnTakeAction() override;
};

// ---------------------------------------------------------------------------------
// Patrol: walks along an engine path object. Lead: a patrol that waits for its
// follower.
// ---------------------------------------------------------------------------------
class CAI_Behaviour_Patrol : public CAI_Behaviour
{
public:
	int32 m_iPath = 0;
	bool m_bPointFixed = false;
	bool m_bStarted = false;
	CVec3Dfp32 m_Target = CVec3Dfp32(FLT_MAX, FLT_MAX, FLT_MAX);
	CVec3Dfp32 m_Direction = CVec3Dfp32(FLT_MAX, FLT_MAX, FLT_MAX);
	bool m_bWaiting = false;

	CAI_Behaviour_Patrol(CAI_Core* _pAI, int _iPath, int _Type = PATROL);
	void OnTakeAction() override;
	void Reset() override;
	// p1 the path object.
	void SetParameters(int _p1, int _p2, const CVec3Dfp32& _a, const CVec3Dfp32& _b) override;
	CStr GetDebugString() override;

protected:
	CWObject* GetPathObject();
	void SendPathRun(int _bRun);
	// The path's transform now: target and direction.
	void TakePathNow();
	// Stops the path and fixes the point near the path object (a fight begins).
	void FixAtPathObject(CWObject* _pPath);
	// Moves the path on by twice _Speed and takes its new point and direction; the
	// path waits when its point did not move.
	void AdvancePathPoint(CAI_Core* _pAI, fp32 _Speed);
	// Walks at _Speed along the AI's path or straight to the point; unless the point
	// was just advanced, every tenth tick re-reads it from the path.
	void WalkToPathPoint(CAI_Core* _pAI, fp32 _Speed, bool _bAdvanced);
	CStr PathText();
};

class CAI_Behaviour_Lead : public CAI_Behaviour_Patrol
{
public:
	int32 m_iFollower = 0;

	CAI_Behaviour_Lead(CAI_Core* _pAI, int _iPath, int _iFollower);
	void OnTakeAction() override;
	void Reset() override;
	bool IsValid() override;
	// p1 the path object, p2 the follower.
	void SetParameters(int _p1, int _p2, const CVec3Dfp32& _a, const CVec3Dfp32& _b) override;
	int GetPathPrio(fp32 _Closeness) override;
	CStr GetDebugString() override;
};

// ---------------------------------------------------------------------------------
// Avoid: flees from an object or from all threats for a time. Escape: runs to one of
// its escape positions. Hold: keeps to a position, fighting within limits.
// ---------------------------------------------------------------------------------
class CAI_Behaviour_Avoid : public CAI_Behaviour
{
public:
	enum
	{
		NUMSECTORS = 16,
	};
	int32 m_iAvoid = 0;
	CVec3Dfp32 m_EscapePos = CVec3Dfp32(FLT_MAX, FLT_MAX, FLT_MAX);
	int32 m_Counter = 0;
	int32 m_Limit = 0;

	CAI_Behaviour_Avoid(CAI_Core* _pAI, int _iAvoid, int _Ticks);
	void OnTakeAction() override;
	void Reset() override;
	bool IsValid() override;
	// p1 the object to avoid, p2 the duration in ticks.
	void SetParameters(int _p1, int _p2, const CVec3Dfp32& _a, const CVec3Dfp32& _b) override;
	int GetPathPrio(fp32 _Closeness) override;
	CStr GetDebugString() override;

	// The weight 16..1 of a threat at the squared distance (0: too far to count).
	static int ThreatWeight(int _SqrDistance);
	// The sector 0..15 of a heading in revolutions (wrapped into [0, 1)).
	static int HeadingSector(fp32 _Heading);
	// Fills the histogram's empty sectors with 1 - (distance to the nearest occupied
	// sector); nothing when no sector is occupied. The winning sector (smallest value,
	// first on ties), or -1 when none is occupied.
	static int ChooseSector(int* _pSectors);
	// The escape position for the object (0: all threats); no position when none.
	CVec3Dfp32 FindEscapePosition(int _iAvoid);
	// The histogram of the last search (for inspection).
	int m_lSectors[NUMSECTORS] = {};

protected:
	bool IsThreat(int _iObject);
	CVec3Dfp32 NearestFriendPos(const TList_Vector<CWObject_Interface_AI*>& _lFriends, int _Sector);
};

class CAI_Behaviour_Escape : public CAI_Behaviour
{
public:
	int32 m_iCurrent = -1;
	TList_Vector<CVec3Dfp32> m_lPositions;

	CAI_Behaviour_Escape(CAI_Core* _pAI, const TList_Vector<CVec3Dfp32>& _lPositions);
	void OnTakeAction() override;
	bool IsValid() override;
	// a and b the new positions.
	void SetParameters(int _p1, int _p2, const CVec3Dfp32& _a, const CVec3Dfp32& _b) override;

protected:
	bool IsNearAnyPosition();
};

class CAI_Behaviour_Hold : public CAI_Behaviour
{
public:
	CVec3Dfp32 m_HoldPos = CVec3Dfp32(FLT_MAX, FLT_MAX, FLT_MAX);
	CVec3Dfp32 m_Point = CVec3Dfp32(FLT_MAX, FLT_MAX, FLT_MAX);
	CVec3Dfp32 m_LookAngles = CVec3Dfp32(FLT_MAX, FLT_MAX, FLT_MAX);
	fp32 m_SqrMaxDistance = -1.0f;
	fp32 m_SqrHesitance = -1.0f;
	bool m_bReturning = false;
	int32 m_Countdown = 0;

	// Distances of -1 are not given; others are kept squared.
	CAI_Behaviour_Hold(CAI_Core* _pAI, const CVec3Dfp32& _Point, const CVec3Dfp32& _LookAngles, fp32 _Hesitance,
		fp32 _MaxDistance);
	void OnTakeAction() override;
	// p1 and p2 the hesitance and maximum distance + 1 (0: none), a the point, b the
	// look angles.
	void SetParameters(int _p1, int _p2, const CVec3Dfp32& _a, const CVec3Dfp32& _b) override;
	CStr GetDebugString() override;

protected:
	void PlaceAt(const CVec3Dfp32& _Point);
	void StartReturning(bool _bReturning);
	void TurnToLook();
};

#endif
