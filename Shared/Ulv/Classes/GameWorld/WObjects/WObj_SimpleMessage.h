// Simple messages: object messages that level designers write as entity-key texts,
// "message;target;param[;string[;condition;value;next message...]]", parsed when the
// owner evaluates its keys and sent through the world server when the owner's event
// happens. Before a level runs each message also sends a precache request (object
// message 0x32 carrying the message itself) to the object that will receive it.
//
// CWO_SimpleMessageContainer files such messages under key-name prefixes that the
// owning class registers, and sends them by id.
//
// The texts come from maps: every text parses (bad numbers read as 0, unknown "$"
// words are names) and sending never fails. Main thread only.
#ifndef WOBJ_SIMPLEMESSAGE_H
#define WOBJ_SIMPLEMESSAGE_H

#include "MDA_Vector.h"
#include "MRTC_Str.h"
#include "Mrtc.h"

#include <string>

class CRegistry;
class CWorld_Server;
class CWObject_Message;

class CWO_SimpleMessage : public CReferenceCount
{
public:
	// m_TargetType: the keyword targets; every other value is a named target.
	enum
	{
		TARGET_THIS = 0,
		TARGET_ACTIVATOR = 1,
		TARGET_GAME = 2,
		TARGET_PLAYER = 3,
		TARGET_ALLPLAYERS = 4,
		TARGET_NAMED = 255,
	};
	// m_CondType: how the send result is compared with m_CondValue; any other value
	// never holds.
	enum
	{
		COND_EQUAL = 0,
		COND_NOTEQUAL = 1,
		COND_GREATER = 2,
		COND_LESS = 3,
	};

	int32 m_Msg;        // object-message id; 0: sending and precaching do nothing
	CStr m_Target;      // the translated target name, or the keyword as written
	int32 m_Param0;
	CStr m_StrParam;    // travels as the message data
	uint8 m_TargetType;
	uint8 m_bCondition; // the text had condition fields: only then is m_spNext sent
	uint8 m_CondType;
	int32 m_CondValue;
	TPtr<CWO_SimpleMessage> m_spNext; // the chained message, or null

	CWO_SimpleMessage();
	// Copies own a deep copy of the chain (one new message per link, never shared).
	CWO_SimpleMessage(const CWO_SimpleMessage& _Other);
	// Copies every field; the destination's chain becomes a deep copy of the source's,
	// or none when the source has none.
	CWO_SimpleMessage& operator=(const CWO_SimpleMessage& _Other);
	// Releases a long chain link by link, not by recursion.
	~CWO_SimpleMessage();

	// Fills this freshly constructed message (and its chain) from the key text. The
	// server translates named targets; without one they are only upper-cased. Any
	// text is accepted.
	void Parse(CStr _Text, CWorld_Server* _pWServer);
	// Sends the message from owner _iOwner (its sender) for activator _iActivator (0
	// or less: none known), then the chained message when the condition holds for the
	// single receiver's answer. Null server: nothing.
	void SendMessage(int _iOwner, int _iActivator, CWorld_Server* _pWServer) const;
	// Sends the precache request of this message and of every chained one; warns on
	// the console for a target not found or a request that failed.
	void SendPrecache(int _iOwner, CWorld_Server* _pWServer) const;
	// "Msg: 0x%x  Target: %s  Param0: %i  StrParam: %s", the target lower-cased
	// ("$this" when empty).
	TFStr<252> GetDesc() const;
	// True for the empty text and for "$game", "$activator", "$this", "$player" and
	// "$allplayers" exactly.
	static bool IsSpecialTarget(const CStr& _Target);

	// The object message this simple message sends: the string parameter as a
	// terminated text (data size 0: read to the terminator), _iActivator as the second
	// parameter and _iOwner as the sender, the two swapped for impulses (0x110).
	CWObject_Message BuildMessage(int _iOwner, int _iActivator) const;

private:
	void CopyFields(const CWO_SimpleMessage& _Other);
	// Parses the fields of this link from _Text at _Pos, which moves to the text left
	// for the chained message; answers whether there is one.
	bool ParseFields(const std::string& _Text, size_t& _Pos, CWorld_Server* _pWServer);
	// The single-receiver send of this link; answers whether one receiver was sent to,
	// and its answer in _Result.
	bool SendOne(int _iOwner, int _iActivator, CWorld_Server* _pWServer, int32& _Result) const;
	// The precache request of this link alone; its success flag.
	bool PrecacheOne(int _iOwner, CWorld_Server* _pWServer) const;
	bool ConditionHolds(int32 _Result) const;
};

class CWO_SimpleMessageContainer
{
public:
	TList_Vector<CStr> m_lIDNames;                                 // index = id, value = key-name prefix
	TList_Vector<TList_Vector<CWO_SimpleMessage>> m_llMessages;    // index = id, in key order

	// Keys whose names begin with _pPrefix (case-sensitive) hold messages of id _ID.
	// Throws CCException "ID already defined" for an id named twice, and "Invalid ID."
	// for a negative id or an empty prefix.
	void Register(int32 _ID, const char* _pPrefix);
	// Files a message parsed from the key under the first id (ascending) whose prefix
	// the key's name begins with; false when none matches.
	bool OnEvalKey(const CRegistry* _pKey, CWorld_Server* _pWServer);
	// Sends every message of _ID in filing order; an id without messages does nothing.
	void SendMessage(int32 _ID, int _iOwner, int _iActivator, CWorld_Server* _pWServer) const;
	// Precaches every message of every id, ids ascending.
	void SendPrecache(int _iOwner, CWorld_Server* _pWServer);
};

#endif
