// Phenomena: clues that something is going on (an anomaly, a disturbance, a corpse, a
// fight), tied to an object or lying at a position, valid until an expiry game tick.
// Each AI's knowledge base keeps its own list; the world's AI context keeps a list of
// global phenomena (CAI_Phenomenon_Global) that every AI in range may take in.
//
// A phenomenon of an object also keeps the object's GUID: object indices are reused,
// and a clue about a destroyed object must not pass to the object that takes its
// index next (IsStale). Plain values, copied freely. Main thread only.
#ifndef AI_PHENOMENON_H
#define AI_PHENOMENON_H

#include "MMath.h"

#include <cfloat>

class CWorld_Server;

class CAI_Phenomenon
{
public:
	enum
	{
		// Kinds: a higher kind is more important.
		UNDEFINED = 0,
		ANOMALY = 1,
		DISTURBANCE = 2,
		CORPSE = 3,
		FIGHT = 4,
		NUMKINDS,

		// Sent to every AI, with the phenomenon as its data, when a global one expires.
		OBJMSG_AI_PHENOMENON = 0x6005,
	};

	uint8 m_Kind;
	int32 m_iObject;    // 0: the phenomenon lies at its position only
	int32 m_GUID;       // the GUID of m_iObject when noted (0 for none)
	CVec3Dfp32 m_Pos;   // FLT_MAX in all three: unset
	uint8 m_bFollow;    // the position is always the object's current one
	int32 m_Expiry;     // game tick after which it expires; -1 never
	int32 m_Created;    // game tick of creation (0 without a server)

	// The empty phenomenon: kind 0, no object, unset position, never expiring.
	CAI_Phenomenon();
	CAI_Phenomenon(CWorld_Server* _pServer, int _Kind, int _iObject, int _Expiry, bool _bFollow);
	CAI_Phenomenon(CWorld_Server* _pServer, int _Kind, const CVec3Dfp32& _Pos, int _Expiry, bool _bFollow);
	virtual ~CAI_Phenomenon() = default;
	CAI_Phenomenon(const CAI_Phenomenon&) = default;
	CAI_Phenomenon& operator=(const CAI_Phenomenon&) = default;

	// Overwrites every field; the creation tick and the object's GUID are the server's
	// now (0 without a server).
	virtual void Set(CWorld_Server* _pServer, int _Kind, int _iObject, const CVec3Dfp32& _Pos, int _Expiry,
		bool _bFollow);
	// Once the expiry has passed (at once when forced) the phenomenon becomes empty.
	// Nothing without a server; a phenomenon that never expires only goes when forced.
	virtual void OnExpire(CWorld_Server* _pServer, bool _bForce);

	int GetKind() const { return m_Kind; }
	bool IsEmpty() const;
	// FLT_MAX without a server. With an existing object: its current position when the
	// phenomenon follows it, otherwise an unset position is filled once from it.
	CVec3Dfp32 GetPosition(CWorld_Server* _pServer);
	// Whether the object's index now names another object than the one noted (the
	// noted one was destroyed and the index reused).
	bool IsStale(CWorld_Server* _pServer) const;

	// With an object on the left: the same object; else the same position.
	bool operator==(const CAI_Phenomenon& _Other) const;

	// "UNDEFINED", "ANOMALY", "DISTURBANCE", "CORPSE", "FIGHT"; null outside.
	static const char* GetKindName(int _Kind);
};

class CAI_Phenomenon_Global : public CAI_Phenomenon
{
public:
	fp32 m_SightFactor = 1.0f;   // scales the AI's sight range for this phenomenon
	fp32 m_HearingFactor = 1.0f; // scales its hearing range

	CAI_Phenomenon_Global() = default;
	CAI_Phenomenon_Global(const CAI_Phenomenon& _Base, fp32 _SightFactor = 1.0f, fp32 _HearingFactor = 1.0f)
		: CAI_Phenomenon(_Base), m_SightFactor(_SightFactor), m_HearingFactor(_HearingFactor)
	{
	}

	using CAI_Phenomenon::Set;
	// Before emptying, announces the phenomenon to every AI of the world (message
	// 0x6005 with the phenomenon as its data), then resets with both factors 1.
	void OnExpire(CWorld_Server* _pServer, bool _bForce) override;
	virtual void Set(CWorld_Server* _pServer, int _Kind, int _iObject, const CVec3Dfp32& _Pos, int _Expiry,
		fp32 _SightFactor, fp32 _HearingFactor, bool _bFollow);
	// Game ticks an AI keeps it after taking it in: ANOMALY 200, DISTURBANCE 500,
	// CORPSE -1 (for good), FIGHT 1000, other kinds 0.
	int GetDuration() const;
};

#endif
