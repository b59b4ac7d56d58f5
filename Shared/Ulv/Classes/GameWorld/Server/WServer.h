// CWorld_Server: the abstract world server as world objects see it: names and
// targets of objects, creating, destroying and finding them, messages, positional
// sound and the game tick. CWorld_ServerCore implements it.
#ifndef WSERVER_H
#define WSERVER_H

#include "WPhysState.h"
#include "MRTC_Str.h"

class CWObject;

class CWorld_Server : public CWorld_PhysState
{
	MRTC_DECLARE;

public:
	// A name read from an entity key (object name, target, parent) as the server files
	// it: upper-cased and preceded by the server's current name prefix.
	virtual CStr TranslateTargetName(const CStr& _Name) = 0;
	// Gives the object a name in the server's name tree (null removes it); "Too long
	// object name." above 15 characters.
	virtual void Object_SetName(int _iObj, const char* _pName) = 0;
	// "Too long target name." above what the object holds.
	virtual void Object_SetTarget(int _iObj, const char* _pName) = 0;
	// An object of the class or template at _Pos with that owner; its index, 0 or less
	// when nothing was made.
	virtual int Object_Create(const char* _pClassName, const CMat4Dfp32& _Pos, int _iOwner = 0, int _Param0 = 0,
		int _Param1 = 0) = 0;
	// Destroys the object: marked, children first, detached, OnDestroy, removed. An
	// index without an object, or one already marked, is left alone.
	virtual void Object_Destroy(int _iObj) = 0;
	// The server object, or null.
	virtual CWObject* Object_Get(int _iObj) = 0;
	// One of the objects with that target name, at random; -1 when none has it.
	virtual int Object_SelectByName(const char* _pName) = 0;
	// The answer of the object's OnMessage; 0 when no object has the index.
	virtual mint Message_SendToObject(const CWObject_Message& _Msg, int _iObj) = 0;
	// Plays sound _iSound (a map index) at a world position for the clients.
	virtual void Sound_At(const CVec3Dfp32& _Pos, int _iSound, int _Param0, int _Param1, fp32 _Volume, int _iObj,
		const CVec3Dfp32& _Velocity) = 0;
	// The game tick: every object whose next-refresh tick has come is refreshed, unless
	// its client flags hold NOREFRESH.
	virtual void Simulate() = 0;
};

#endif
