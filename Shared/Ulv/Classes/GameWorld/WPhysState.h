// CWorld_PhysState: the abstract base of the world server and the world client: what
// both need to put objects in space and ask questions about it. It owns the map data
// that resolves an object's model indices, the two primitive physics models every
// primitive test reuses (a sphere and a box), and the debug drawing through the
// world's wire container. The object table, the game clock, message delivery and the
// placement of objects belong to the worlds and are reached through the pure
// operations below, in the order of the interface.
#ifndef WPHYSSTATE_H
#define WPHYSSTATE_H

#include "Misc/MConsole.h"
#include "MMath.h"
#include "XRPhysicsModel.h"

class CMapData;
class CWireContainer;
class CWObject_CoreData;
class CWObject_Message;
class CWO_PhysicsState;

class CWorld_PhysState : public CConsoleClient
{
	MRTC_DECLARE;

public:
	CMat4Dfp32 m_Unit;                        // answered for an object that does not exist
	CXR_PhysicsModel_Sphere m_PhysModel_Sphere; // configured per call, no state between calls
	CXR_PhysicsModel_Box m_PhysModel_Box;
	TPtr<CMapData> m_spMapData;               // set by the world while it initialises

	CWorld_PhysState();
	~CWorld_PhysState();

	// The world's map data, or null before the world has one.
	CMapData* GetMapData() const { return m_spMapData.Get(); }

	virtual int GetGameTick() = 0;
	// Seconds; the client's is the tick times 0.05.
	virtual fp32 GetGameTime() = 0;
	virtual bool IsServer() = 0;
	virtual bool IsClient() = 0;

	// Re-derives the world matrices of the object and every object below it in its
	// hierarchy and files them again.
	virtual void Phys_InsertPosition(int _iObj, CWObject_CoreData* _pObj) = 0;

	// Delivers an object message now and answers the receiver's answer.
	virtual mint Phys_Message_SendToObject(const CWObject_Message& _Msg, int _iObj) = 0;

	// Number of object slots; indices run from 0 to this minus 1.
	virtual int Object_GetNumObjects() = 0;
	// The object's core data, or null for an empty or invalid index.
	virtual CWObject_CoreData* Object_GetCD(int _iObj) = 0;

	// Placement. Each answers whether the object now stands there.
	// The physics state of the object, checked to fit where it stands.
	virtual bool Object_SetPhysics_3(int _iObj, const CWO_PhysicsState& _State) = 0;
	// The local matrix (_bCheckFit: refused when the object would collide there).
	virtual bool Object_SetPosition_2(int _iObj, const CMat4Dfp32& _Pos, bool _bCheckFit) = 0;
	// The local translation, rotation kept.
	virtual bool Object_SetPosition(int _iObj, const CVec3Dfp32& _Pos) = 0;
	// A world matrix (converted into the parent's space when there is a parent).
	virtual bool Object_SetPosition_World(int _iObj, const CMat4Dfp32& _Pos) = 0;

	// Makes _iChild a child of _iParent (0: detaches it).
	virtual void Object_AddChild(int _iParent, int _iChild) = 0;

	// The world's debug-line container, or null when it has none. Not owned by the
	// caller.
	virtual CWireContainer* World_GetWireContainer() = 0;
	// Whether any of the given debug flags is enabled in this world.
	virtual bool Debug_IsEnabled(int32 _Flags) = 0;

	// A line from _p0 to _p1 in the colour 0xAARRGGBB, kept _Duration seconds, drawn
	// through the wire container when there is one and Debug_IsEnabled accepts the
	// container's current category; otherwise nothing.
	virtual void Debug_RenderWire(const CVec3Dfp32& _p0, const CVec3Dfp32& _p1, CPixel32 _Color, fp32 _Duration,
		bool _bFlag);
};

#endif
