// What one AI knows and notices. CAI_KnowledgeBase, embedded in every CAI_Core, keeps
// a record (CAI_AgentInfo) of every other character the AI has met, the phenomena it
// noticed, its alertness and the history of the damage it took. Devices, events,
// personalities, behaviours and actions only read it through its queries; the core
// binds it, runs its first-refresh set-up once and refreshes it on AI ticks.
//
// The agent record holds how aware the AI is of the agent (NOTICE, DETECT, SPOT, each
// rise delayed by the AI's reaction time), how it stands toward it (relation 0..7),
// where it believes it is and how sure it is, and fourteen yes/no questions whose
// answers are cached for a period, because every layer asks them many times a tick.
//
// Object indices are reused by the world: every record keeps the GUID of its object
// and is emptied once the index names another object, so a new object never inherits
// what the AI knew of the old one.
//
// Two clocks: the game tick of the world server, and the core's AI tick m_iAITick;
// periodic work tests the AI tick modulo its period. Every operation answers its
// neutral value (false, 0, -1, null, FLT_MAX) when the base has no core or the core no
// character or server; nothing here throws. Main thread only.
#ifndef AI_KNOWLEDGEBASE_H
#define AI_KNOWLEDGEBASE_H

#include "AI_Phenomenon.h"
#include "AI_SparseList.h"

#include "MDA_IntHashMap.h"
#include "MDA_Vector.h"
#include "MMath.h"
#include "MRTC_Str.h"

#include <cfloat>

class CAI_Core;
class CAI_KnowledgeBase;
class CWObject_Interface_AI;

// ---------------------------------------------------------------------------------
// The search of FindAllAgents and FindAgent: -1 bounds and FLT_MAX centre are none.
// ---------------------------------------------------------------------------------
class CAI_AgentCriteria
{
public:
	int32 m_RequiredQueries = 0; // question bits of CAI_AgentInfo that must all hold
	int32 m_ExcludedQueries = 0; // a record for which all of these hold fails
	int32 m_MinAwareness = -1;
	int32 m_MaxAwareness = -1;
	int32 m_MinAwarenessOfMe = -1;
	int32 m_MaxAwarenessOfMe = -1;
	int32 m_MinRelation = -1;
	int32 m_MaxRelation = -1;
	CVec3Dfp32 m_Centre = CVec3Dfp32(FLT_MAX, FLT_MAX, FLT_MAX);
	fp32 m_MaxSqrDistance = FLT_MAX;
	fp32 m_MinSqrDistance = 0.0f;
	uint8 m_b2D = 0; // distances in the horizontal plane only

	void SetQueries(int _Required, int _Excluded)
	{
		m_RequiredQueries = _Required;
		m_ExcludedQueries = _Excluded;
	}
	void SetAwareness(int _Min, int _Max)
	{
		m_MinAwareness = _Min;
		m_MaxAwareness = _Max;
	}
	void SetAwarenessOfMe(int _Min, int _Max)
	{
		m_MinAwarenessOfMe = _Min;
		m_MaxAwarenessOfMe = _Max;
	}
	void SetRelation(int _Min, int _Max)
	{
		m_MinRelation = _Min;
		m_MaxRelation = _Max;
	}
	// Distances are given plain and kept squared.
	void SetDistance(const CVec3Dfp32& _Centre, fp32 _MaxDistance, fp32 _MinDistance = 0.0f, bool _b2D = false)
	{
		m_Centre = _Centre;
		m_MaxSqrDistance = (_MaxDistance == FLT_MAX) ? FLT_MAX : _MaxDistance * _MaxDistance;
		m_MinSqrDistance = _MinDistance * _MinDistance;
		m_b2D = _b2D ? 1 : 0;
	}
};

// ---------------------------------------------------------------------------------
// One AI's knowledge of one agent.
// ---------------------------------------------------------------------------------
class CAI_AgentInfo
{
public:
	enum
	{
		// Questions (evaluated bits and cached values share them).
		CANSEE = 1 << 0,
		ISNEAR = 1 << 1,
		ISATTACKING = 1 << 2,
		ISTHREATENING = 1 << 3,
		ISSWINGINGATME = 1 << 4,
		ISAIMINGATME = 1 << 5,
		ISTARGETINGME = 1 << 6,
		HASLINEOFFIRE = 1 << 7,
		CANSEEOPEN = 1 << 8,
		NUMQUESTIONS = 9,
		// Gates of the re-evaluations.
		AWARENESS_EVALUATED = 1 << 9,
		AWARENESSOFME_EVALUATED = 1 << 10,
		RELATION_EVALUATED = 1 << 11,
		POSITION_EVALUATED = 1 << 12,
		HEADING_EVALUATED = 1 << 13,

		// Awareness levels.
		AWARENESS_NONE = -1,
		AWARENESS_UNAWARE = 0,
		AWARENESS_NOTICE = 1,
		AWARENESS_DETECT = 2,
		AWARENESS_SPOT = 3,

		// Relations.
		RELATION_UNKNOWN = 0,
		RELATION_FRIENDLY = 1,
		RELATION_NEUTRAL = 2,
		RELATION_UNFRIENDLY = 3,
		RELATION_HOSTILE = 4,
		RELATION_HOSTILE_1 = 5,
		RELATION_HOSTILE_2 = 6,
		RELATION_ENEMY = 7,
	};

	CAI_KnowledgeBase* m_pKB;
	int32 m_iObject;        // 0: empty record
	int32 m_GUID;           // the GUID of m_iObject when the record was made
	uint16 m_Evaluated;
	uint16 m_Cached;
	int8 m_Awareness;
	int8 m_PendingAwareness; // a rise waiting for the reaction delay, -1 none
	int32 m_AwarenessTick;   // game tick of the last change, or when the pending rise lands
	int8 m_AwarenessOfMe;
	uint8 m_bSurprised;      // the awareness is frozen while set
	int8 m_Relation;
	CVec3Dfp32 m_SuspectedPos;
	fp32 m_Uncertainty;      // radius around m_SuspectedPos; 0 exact, FLT_MAX unknown
	fp32 m_RelativeHeading;
	fp32 m_LoudestNoise;

	explicit CAI_AgentInfo(int _iObject = 0, CAI_KnowledgeBase* _pKB = nullptr);
	void Init(int _iObject);
	// Records compare by their object.
	bool operator==(const CAI_AgentInfo& _Other) const { return m_iObject == _Other.m_iObject; }

	CAI_Core* GetCore() const;
	// The agent's AI interface; null when the object is gone, has none, or its index
	// now names another object than the record's.
	CWObject_Interface_AI* GetAgent() const;
	// Whether the record's index now names another object than the one it was made for.
	bool IsStale() const;

	void OnRefresh();

	int GetCurAwareness();
	void SetAwareness(int _Level);
	int LimitAwareness(int _Level);
	int GetCurRelation();
	void SetRelation(int _Relation);
	int GetAwarenessOfMe();

	CVec3Dfp32 GetSuspectedPosition();
	fp32 GetSuspectedPosUncertainty() const { return m_Uncertainty; }
	void SetUncertainty(fp32 _Fraction);
	void ScaleUncertainty(fp32 _Factor);
	void LimitUncertainty(fp32 _Radius);
	void SetSuspectedPosition(const CVec3Dfp32& _Pos, fp32 _Radius);
	void SetUncertaintyRadius(fp32 _Radius);
	// An attacker placed as the AI (of reasoning _iReasoning) works it out: one not yet
	// placed (_bUnplaced: not spotted before, or spotted without its position ever
	// guessed, where an unknown radius has nothing to halve) gets an uncertainty from a
	// reasoning roll; a placed one has its uncertainty halved on a failed roll, else
	// known at once.
	void PlaceAttacker(int _iReasoning, bool _bUnplaced);

	// The cached questions.
	bool CanSee(CVec3Dfp32* _pSeenPoint = nullptr);
	bool CanSeeOpen();
	bool IsNear();
	bool IsAttacking();
	bool IsThreatening();
	bool IsSwingingAtMe();
	bool IsAimingAtMe();
	bool IsTargetingMe();
	bool HasLineOfFire();
	// Heading to the agent relative to the AI's own, in revolutions within [-0.5, 0.5].
	fp32 GetRelativeHeading();

	// Every question of the mask holds (asked in a fixed order, stopping at the first
	// that fails).
	bool MatchesQueries(int _Mask);
	bool Matches(const CAI_AgentCriteria& _Criteria);

	// The number of AI ticks after which a question's evaluated bit is cleared, for the
	// cached answer and the skill factor S; bits 9 to 13 by their fixed periods.
	static int GetPeriod(int _iBit, bool _bCachedValue, int _SkillFactor, int _Relation = 0);

private:
	// Starts a cached question: false (and the cached answer in _bAnswer) when still
	// current; otherwise marks it evaluated and answers true.
	bool BeginQuestion(int _Bit, bool& _bAnswer);
	bool EndQuestion(int _Bit, bool _bAnswer);
	void RaiseSpotEvent(int _Relation);
	CVec3Dfp32 GetAgentPos() const;
	fp32 SqrDistanceToAgent() const;
};

// ---------------------------------------------------------------------------------
// The knowledge base.
// ---------------------------------------------------------------------------------
class CAI_KnowledgeBase
{
public:
	enum
	{
		// Alertness levels.
		ALERTNESS_OBLIVIOUS = 0,
		ALERTNESS_SLEEPING = 1,
		ALERTNESS_DROWSY = 2,
		ALERTNESS_IDLE = 3,
		ALERTNESS_WATCHFUL = 4,
		ALERTNESS_JUMPY = 5,
		NUMALERTNESS,

		// Cached whole-base questions.
		CACHED_ISPLAYERALLY = 0x01,
		CACHED_ONSPOTENEMIES = 0x02,
		CACHED_ISINMELEE = 0x04,
		CACHED_ISATTACKED = 0x08,
		CACHED_PHENOMENACHANGED = 0x10,
		CACHED_ISUSINGWEAPON = 0x20,

		// Messages of the team relation and the agent's offence.
		OBJMSG_CHAR_GETNUMTEAMS = 0x6451,
		OBJMSG_CHAR_GETTEAM = 0x6450,
		OBJMSG_TEAM_GETRELATION = 0x6454,
		OBJMSG_TEAM_GETCLEARANCE = 0x6456,
		OBJMSG_CHAR_GETOFFENCE = 0x105A,
	};

	// A search over the agents that some caller keeps open (none does).
	class CAgentIteration
	{
	public:
		int32 m_Kind = 0; // 0 over all agents, 1 over the hostile list
		int32 m_Cursor = 0;
		CAI_AgentCriteria m_Criteria;
		int32 m_iSlot = -1; // -1: empty
		bool operator==(const CAgentIteration& _Other) const { return m_iSlot == _Other.m_iSlot; }
	};

	CAI_Core* m_pCore;
	TAI_SparseList<CAI_AgentInfo> m_lAgents;
	TIntHashMap<int> m_AgentIndex;   // object index -> slot of m_lAgents
	CAI_IDList m_lHostiles;          // slots of m_lAgents
	TAI_SparseList<CAI_Phenomenon> m_lPhenomena;
	int16 m_iMostImportant;          // slot of m_lPhenomena, -1 none
	TAI_SparseList<CAgentIteration> m_lIterations;
	int32 m_LastDamageTick;          // -1 never hurt
	int16 m_iLastAttacker;
	int32 m_StreakStart;             // -1 none
	int32 m_NextPhenomenaPoll;
	int32 m_FlagWatchExpiry;
	int32 m_FlagWatchStart;
	uint8 m_CachedValues;
	uint8 m_EvaluatedBits;
	int8 m_Alertness;                // -1 until set
	int8 m_InitialAlertness;
	fp32 m_AlertnessRangeSqr;

	explicit CAI_KnowledgeBase(CAI_Core* _pCore = nullptr);
	CAI_KnowledgeBase(const CAI_KnowledgeBase& _Other);
	CAI_KnowledgeBase& operator=(const CAI_KnowledgeBase& _Other);
	virtual ~CAI_KnowledgeBase() = default;

	// "World knowledge: ", empty without a core.
	virtual CStr GetDebugText();

	// Binds the base and every live record to _pCore.
	void SetCore(CAI_Core* _pCore);
	void OnSpawn();
	void OnRefresh();

	// ---- Agents ---------------------------------------------------------------------
	CAI_AgentInfo* AddAgent(int _iObject, uint16 _CachedValues = 0, int _Awareness = 0, int _AwarenessOfMe = 0,
		int _Relation = 0);
	CAI_AgentInfo* AddAgentIfRelevant(int _iObject, bool _bRegister);
	// Null for unknown objects, empty slots and records whose index now names another
	// object (those are emptied here).
	CAI_AgentInfo* GetAgentInfo(int _iObject, int* _piSlot = nullptr);
	CAI_AgentInfo* GetAgentInfoByIndex(int _iSlot);
	int GetNumAgents() const { return m_lAgents.Len(); }
	CAI_AgentInfo* GetLastAttacker();
	int FindAllAgents(const CAI_AgentCriteria& _Criteria, TList_Vector<CWObject_Interface_AI*>* _plAgents);
	CWObject_Interface_AI* FindAgent(const CAI_AgentCriteria& _Criteria);
	bool IsHostileCandidate(CAI_AgentInfo& _Info);

	// ---- Relations and senses -------------------------------------------------------
	int GetDefaultRelation(int _iObject);
	int GetAgentOffence(int _iObject);
	fp32 GetNoiseHeard(CWObject_Interface_AI* _pAgent);
	fp32 GetAgentVisibility(CWObject_Interface_AI* _pAgent);
	fp32 GetSightFactor() const;
	fp32 GetHearingFactor() const;
	int GetReactionDelay(int _Awareness) const;

	// ---- Alertness ------------------------------------------------------------------
	void SetAlertness(int _Level, bool _bInitialToo = false);
	void ParseAlertness(const CStr& _Name, bool _bInitialToo = true);
	int GetAlertness(bool _bInitial = false) const { return _bInitial ? m_InitialAlertness : m_Alertness; }
	void SetAlertnessRange(fp32 _Range) { m_AlertnessRangeSqr = _Range * _Range; }
	fp32 GetAlertnessRangeSqr() const { return m_AlertnessRangeSqr; }
	void RestoreAlertness();
	// "oblivious", "sleeping", "drowsy", "idle", "watchful", "jumpy"; null outside.
	static const char* GetAlertnessName(int _Level);
	// "unknown" .. "enemy"; null outside 0..7.
	static const char* GetRelationName(int _Relation);

	// ---- Damage ---------------------------------------------------------------------
	void OnTakeDamage(int _iAttacker);
	bool WasHurt(int _Ticks);
	int GetTicksSinceHurt();
	int GetTicksUnderFire();
	bool IsAnimFlagHeld(int _Ticks);

	// ---- Relayed knowledge ----------------------------------------------------------
	void OnInfo(int _iAgent, int _iInformer, int _Level, int _Relation);

	// ---- Cached questions -----------------------------------------------------------
	bool IsUsingWeapon();
	bool IsPlayerAlly();
	bool IsInMelee();
	bool OnSpotEnemies();
	bool IsAttacked();

	// ---- Phenomena ------------------------------------------------------------------
	void AddPhenomenon(const CAI_Phenomenon& _Phenomenon, int _iSlot);
	void RemovePhenomenon(int _iSlot);
	CAI_Phenomenon* NotePhenomenon(int _Kind, int _iObject, int _Duration);
	CAI_Phenomenon* NotePhenomenonAt(int _Kind, const CVec3Dfp32& _Pos, int _Duration);
	void RemovePhenomenaOf(int _iObject);
	CAI_Phenomenon* FindPhenomenon(int _iObject);
	CAI_Phenomenon* FindPhenomenonLike(const CAI_Phenomenon& _Global);
	CAI_Phenomenon* GetPhenomenon();
	bool TakeGlobalPhenomenon(const CAI_Phenomenon_Global& _Global);
	bool IsPhenomenonRelevant(const CAI_Phenomenon_Global& _Global);

private:
	CWorld_Server* GetServer() const;
	CWObject_Interface_AI* GetCharacter() const;
	int Now() const;
	// Empties the record of slot _iSlot and its index entry.
	void EmptyAgentSlot(int _iSlot);
	// The cached bit's value when current; otherwise computes it with _Compute.
	template <class F>
	bool CachedQuestion(uint8 _Bit, F _Compute);
};

#endif
