// CAI_ResourceHandler: the AI resources that every AI of a game shares, kept by the
// game object and handed to the AI cores on request (object message 0x142):
// - the named action definitions of the game's "AI_ACTION" keys, pre-parsed parameter
//   sets of one action type each, that characters' action entries name;
// - the action names that go with each kind of weapon handler ("AI_WEAPONHANDLER");
// - the ring of the last ten AI sounds of any character, by which the sound devices
//   keep characters from speaking at the same moment.
// Template text is outside data: unknown keys, words and types fall back silently and
// nothing here fails on any registry. Main thread only.
#ifndef AI_RESOURCEHANDLER_H
#define AI_RESOURCEHANDLER_H

#include "MDA_IntHashMap.h"
#include "MDA_Vector.h"
#include "MMath.h"
#include "MRTC_Str.h"
#include "Mrtc.h"
#include "Misc/MRegistry.h"

class CAI_ResourceHandler;

// One AI sound: the speaker's object index in the high 16 bits of the key with the
// sound type in the low 8, and the world tick it was made at. -1 in both words is no
// usage.
class CAI_SoundUsage
{
public:
	int32 m_Key = -1;
	int32 m_Tick = -1;

	int GetObjectIndex() const { return (m_Key == -1) ? -1 : int(uint32(m_Key) >> 16); }
	int GetType() const { return (m_Key == -1) ? -1 : int(uint32(m_Key) & 0xFF); }
};

// ---------------------------------------------------------------------------------
// A named parameter set of one action type. While it is read, the keys other than
// "CLASSNAME" are kept; once all are read they are turned into values of their kinds
// through a temporary action of the type, the first key of an id winning, and what a
// base definition (an earlier one named by "CLASSNAME") stores is copied for the ids
// not given here.
// ---------------------------------------------------------------------------------
class CAI_ActionDefinition : public CReferenceCount
{
public:
	enum
	{
		// Ids looked at by ListParameters.
		MAXPARAMS = 100,
	};

	TList_Vector<spCRegistry> m_lspKeys; // only while the definition is read
	TList_Vector<int32> m_lInts;         // kinds 1, 4 and 5
	TList_Vector<fp32> m_lFloats;        // kind 2
	TList_Vector<CVec3Dfp32> m_lVectors; // kind 3
	TList_Vector<CStr> m_lStrings;       // kind 6
	TIntHashMap<int32> m_Params;         // id -> (index << 3) | kind; -1 not stored
	CStr m_Name;
	int32 m_Type;
	CAI_ActionDefinition* m_pBase;       // only while the definition is read

	CAI_ActionDefinition();
	CAI_ActionDefinition(const CAI_ActionDefinition&) = delete;
	CAI_ActionDefinition& operator=(const CAI_ActionDefinition&) = delete;

	// Name := the key's value in upper case, then every child and the finishing step;
	// nothing for a null key or resource handler.
	void Create(const CRegistry* _pKey, CAI_ResourceHandler* _pResources);
	void OnEvalKey(const CRegistry* _pChild, CAI_ResourceHandler* _pResources);
	void OnFinishedEvalKeys();

	int GetType() const { return m_Type; }
	const CStr& GetName() const { return m_Name; }
	// The slot code of the id, -1 when it is not stored.
	int GetSlot(int _Param) const;
	// True and the value when the id is stored with a kind of the getter (1, 4, 5 for
	// GetInt; 2, 3 and 6 for the others).
	bool GetInt(int _Param, int& _Value) const;
	bool GetFloat(int _Param, fp32& _Value) const;
	bool GetVector(int _Param, CVec3Dfp32& _Value) const;
	bool GetString(int _Param, CStr& _Value) const;
	// The number of stored parameters; with both lists given they get the ids (0..99,
	// increasing) and kinds.
	int ListParameters(TList_Vector<int32>* _plParams, TList_Vector<int32>* _plKinds) const;

private:
	// Files a value's slot under the id.
	void Store(int _Param, int _Kind, int _Index);
	// Copies a parameter of another definition under the same id and kind.
	void CopyFrom(const CAI_ActionDefinition& _Other, int _Param, int _Kind);
};

// ---------------------------------------------------------------------------------
class CAI_ResourceHandler
{
public:
	enum
	{
		NUMSOUNDUSAGES = 10,
		NUMWEAPONHANDLERBUCKETS = 10,
	};

	typedef TList_Vector<CStr> CNameList;

	// In the order they were read; held by reference, so a definition stays where it
	// is while later ones are added.
	TList_Vector<TPtr<CAI_ActionDefinition>> m_lspDefinitions;
	TIntHashMap<CNameList> m_WeaponHandlerActions;     // weapon-handler kind -> names
	CAI_SoundUsage m_lSoundUsages[NUMSOUNDUSAGES];
	int32 m_iNewestSoundUsage = -1; // -1 while the ring is empty
	int32 m_nSoundUsages = 0;       // 0..10

	CAI_ResourceHandler();

	// One child of the game's "AI" key: "AI_ACTION" reads a new definition,
	// "AI_WEAPONHANDLER" (its value a weapon-handler name) the names of its "ACTION"
	// children, replacing an earlier list of the kind when it has any. Other keys and
	// null are ignored. Safe on any registry.
	void OnEvalKey(const CRegistry* _pKey);
	// The first definition of that name (any case), or null.
	CAI_ActionDefinition* GetActionDefinition(const CStr& _Name);
	// Appends the names stored for the kind and answers true; false and nothing
	// appended when it has none.
	bool GetWeaponHandlerActions(int _Kind, CNameList& _lNames) const;

	// Records a sound in place of the oldest entry. Object indices are kept in 16 bits
	// as the world's object table holds them; the type in 8.
	void AddSoundUsage(int _SoundType, int _iObject, int _Tick);
	// The tick of the newest sound, -1 when none was recorded.
	int GetLastSoundTick() const;
	// The sound _Age places before the newest (0 the newest); an age outside the
	// recorded ones answers no usage.
	CAI_SoundUsage GetSoundUsage(int _Age) const;
};

#endif
