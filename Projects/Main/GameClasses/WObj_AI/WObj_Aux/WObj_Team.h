// A team of characters, placed in the level. Characters name the teams they belong to
// themselves; the team object holds how its team regards other teams, answers its
// team's relation toward any object, and passes alarms and other team messages on to
// its members. It has no client side and is never refreshed.
#ifndef WOBJ_TEAM_H
#define WOBJ_TEAM_H

#include "MDA_IntHashMap.h"
#include "MDA_Vector.h"
#include "MRTC_Str.h"
#include "WClass.h"

enum
{
	OBJMSG_TEAM_RELATION = 0x6454,    // param0: object index; answers the relation toward it
	OBJMSG_TEAM_PASSON = 0x6455,      // m_pData: a CWObject_Message passed to the members
	OBJMSG_TEAM_CLEARANCE = 0x6456,   // answers the clearance
	OBJMSG_TEAM_ALARM = 0x64A0,       // an alarm passed to the members
	// What a team asks characters (and their AI).
	OBJMSG_TEAM_GETTEAM = 0x6450,     // param0: i; the index of the character's team i, 0 none
	OBJMSG_TEAM_NUMTEAMS = 0x6451,    // the number of teams of the character
	OBJMSG_TEAM_BELONGSTO = 0x6452,   // param0: a team's index; non-zero for a member
	OBJMSG_TEAM_CANHEAR = 0x6453,     // sender: non-zero when the AI spots the sender by ear
};

class CWObject_Team : public CWObject
{
	MRTC_DECLARE_WOBJECT;

public:
	enum
	{
		RELATION_UNKNOWN = 0,
		RELATION_FRIENDLY = 1,
		RELATION_NEUTRAL = 2,
		RELATION_UNFRIENDLY = 3,
		RELATION_ENEMY = 7,

		COMMUNICATIONS_NONE = 0,
		COMMUNICATIONS_VOICE = 1,
		COMMUNICATIONS_DIRECT = 2,

		ALARMLEVEL_NORMAL = 2,
	};

	// "unknown" .. "enemy", "none" .. "direct", "default" .. "high"; null-ended.
	static const char* ms_lpRelationNames[];
	static const char* ms_lpCommunicationNames[];
	static const char* ms_lpAlarmLevelNames[];

	int32 m_InternalRelation = RELATION_FRIENDLY;
	TIntHashMap<int32> m_Relations;   // team object index -> relation, -1 absent
	int32 m_DefaultRelation = RELATION_NEUTRAL;
	TList_Vector<CStr> m_lTeamNames;   // kept until spawn, newest first
	TList_Vector<int32> m_lTeamRelations;
	int32 m_Communications = COMMUNICATIONS_VOICE;
	int32 m_Clearance = 0;
	int32 m_AlarmLevel = ALARMLEVEL_NORMAL;

	CWObject_Team();

	// "TEAM*" (a team name) and "RELATION*" (its relation) pair up in key order;
	// "DEFAULTRELATION", "INTERNALRELATION", "COMMUNICATIONS", "CLEARANCE",
	// "ALARMLEVEL" (not stored when it reads as 0). Names are case-insensitive.
	void OnEvalKey(const CRegistry* _pKey) override;
	// Resolves the named teams to their objects and stores their relations (1..7
	// only), then the own index with the internal relation.
	void OnSpawnWorld() override;
	mint OnMessage(const CWObject_Message& _Msg) override;

	// The relation this team holds toward the object: the best over its teams, where a
	// friendly team wins over neutral but not over unfriendly or worse; the default
	// relation for an object in no team this team knows.
	int GetRelationTo(int _iObject);
	// Passes the message to the members (every AI character of the world other than the
	// message's sender that belongs to this team, and by voice only those that hear the
	// sender), in the order of the world's list of AIs.
	void PassOn(const CWObject_Message& _Msg);
};

#endif
