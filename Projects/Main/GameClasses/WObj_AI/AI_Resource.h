// The shared pools through which the AIs of one world arbitrate scarce work.
//
// CAI_Resource_Pathfinding hands out the few search objects of a path finder (the
// navigation grid's or the navigation graph's): one slot per search object, each held
// by one object with a priority. A caller of higher priority does not get a held slot
// at once: its holder is asked to give its search back (object message 0x6003 with the
// pool's kind), and the slot is reserved for the caller, who may use it from the next
// tick on.
//
// CAI_Resource_Activity limits how many AIs may do one kind of thing at the same time
// (close in for melee, for instance): one token per permitted AI. A holder keeps its
// token by polling it every tick; a token whose holder stopped polling goes to the
// next poller, and one held longer than the pool's minimum hold goes to a caller of
// higher priority.
//
// Objects are world-object indices (0 is never a holder). The pools live in the
// world's AI context (CAI_WorldContext), are touched only on the server's thread and
// take no locks.
#ifndef AI_RESOURCE_H
#define AI_RESOURCE_H

#include "MDA_Vector.h"

class CWorld_Server;

// ---------------------------------------------------------------------------------
class CAI_Resource_Pathfinding
{
public:
	enum
	{
		KIND_GRID = 0,
		KIND_GRAPH = 1,
		// Asks a holder to give back its current search of the kind in param0; the
		// holder answers non-zero when it did.
		OBJMSG_RELEASESEARCH = 0x6003,
	};

	class ResourceHolder
	{
	public:
		int32 m_iObject = 0;  // 0: free
		uint8 m_Priority = 0;
		uint8 m_bReserved = 0; // taken for the holder in m_Tick, usable on a later tick
		int32 m_Tick = -1;    // -1: none
	};

	TList_Vector<ResourceHolder> m_lHolders;
	int32 m_Kind = KIND_GRID;
	uint8 m_bDenied = 0; // the last request was refused

	// _nSlots free slots (none for a negative count); the kind is the first parameter
	// of the take-back message. The server is not kept.
	void Init(int _nSlots, int _Kind, CWorld_Server* _pServer);
	// True when the object may use a search object now. False without a server, in
	// the tick a slot was reserved for the object, after a take-back (the slot becomes
	// usable on the next tick), and when nothing could be taken (m_bDenied).
	bool Request(int _iObject, int _Priority, CWorld_Server* _pServer);
	// Frees every slot of the object (stamped with the server's tick, -1 without one);
	// unless _bQuiet, the object is told to give back its search.
	void Release(int _iObject, CWorld_Server* _pServer, bool _bQuiet);
	// The object has a slot that is not merely reserved.
	bool IsHolding(int _iObject) const;
	bool HasFreeSlot() const;
	int GetNumSlots() const { return m_lHolders.Len(); }

private:
	// Sends the take-back message to _iObject; whether it gave its search back.
	bool TakeBack(int _iObject, CWorld_Server* _pServer);
};

// ---------------------------------------------------------------------------------
class CAI_Resource_Activity
{
public:
	class ResourceHolder
	{
	public:
		int32 m_iObject = 0;   // 0: free
		uint8 m_Priority = 0;
		int32 m_TakenTick = -1;
		int32 m_PollTick = -1; // the holder's last poll, -1 none
	};

	TList_Vector<ResourceHolder> m_lHolders;
	int32 m_MinHold = 0; // ticks a token is held before a higher priority may take it

	// _nTokens free tokens (none for a negative count) and the minimum hold.
	void Init(int _nTokens, int _MinHold);
	// True when the object holds a token after the call: its own token is kept, a free
	// or abandoned token is taken, or an outranked token past its minimum hold.
	bool Poll(int _iObject, int _Priority, int _Tick);
	// The object's token becomes free; its last poll is kept.
	void Release(int _iObject);
	bool IsHolding(int _iObject) const;
	int GetNumTokens() const { return m_lHolders.Len(); }
};

#endif
