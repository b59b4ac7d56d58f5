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
#include "MMath_Shapes.h"
#include "XRPhysicsModel.h"
#include "WSpaceEnum.h"
#include "XRSceneGraph.h"

#include <vector>

class CMapData;
class CWireContainer;
class CWObject_CoreData;
class CWObject_Message;
class CWO_PhysicsState;
class CWO_PhysicsPrim;
class CCollisionInfo;
class CXR_MediumDesc;
class CXR_Skeleton;
class CPotColSet;
class CRenderContext;

// What a physical move reads and reports. Flags: NOREACTION, no hit events and no
// pushing; ACCELMATRIX, the acceleration is the matrix's translation row instead of
// what the object answers to event 0.
class CWO_PhysMoveResult
{
public:
	enum
	{
		FLAGS_NOREACTION = 1,
		FLAGS_ACCELMATRIX = 2,
	};
	uint32 m_Flags = 0;
	fp32 m_StepGained = 0.0f; // how much higher the object ended after climbing a step
	CMat4Dfp32 m_Accel;

	CWO_PhysMoveResult() { m_Accel.Unit(); }
};

// Told the box an object whose object flags have NAVIGATION held before it was filed
// (moved, inserted, relinked or unlinked) and the box it holds now, so the navigation
// grid of the world can refresh what it blocked there and what it blocks here.
class IWorld_NavigationListener
{
public:
	virtual ~IWorld_NavigationListener() = default;
	virtual void Navigation_OnObjectMoved(int _iObj, const CBox3Dfp32& _OldBox, const CBox3Dfp32& _NewBox) = 0;
};

class CWorld_PhysState : public CConsoleClient
{
	MRTC_DECLARE;

public:
	enum
	{
		// Client flags of the filing: a guard against re-entering the update of one
		// object's tree, and an object that follows its parent's position only.
		CLIENTFLAGS_TREEGUARD = 0x400,
		CLIENTFLAGS_FOLLOWPOSITION = 0x2000,
		MAXTREECHILDREN = 16,
	};

	CMat4Dfp32 m_Unit;                        // answered for an object that does not exist
	CXR_PhysicsModel_Sphere m_PhysModel_Sphere; // configured per call, no state between calls
	CXR_PhysicsModel_Box m_PhysModel_Box;
	TPtr<CMapData> m_spMapData;               // set by the world while it initialises
	spCWO_SpaceEnum m_spSpaceEnum;            // created by the world while it initialises
	std::vector<uint16> m_liEnumObj;          // scratch output of space enumerations
	TPtr<CXR_SceneGraphInstance> m_spSceneGraph; // when set, objects are linked as they are filed
	IWorld_NavigationListener* m_pNavListener = nullptr; // not owned
	int32 m_PhysDirtyMask = 4;                // OR-ed into an object's dirty mask when it is filed
	int32 m_MoveRecursion = 0;                // depth of nested physical moves

	// The selection stack: sixteen index lists of one capacity, their lengths and the
	// depth of the top one (-1 when everything was popped).
	enum { MAXSELECTIONS = 16 };
	std::vector<uint16> m_lSelection[MAXSELECTIONS];
	int32 m_nSelection[MAXSELECTIONS] = {};
	int32 m_iSelectionStack = 0;
	int32 m_SelectionCapacity = 0;

	CWorld_PhysState();
	~CWorld_PhysState();

	// The world's map data, or null before the world has one.
	CMapData* GetMapData() const { return m_spMapData.Get(); }

	virtual int GetGameTick() = 0;
	// Seconds; the client's is the tick times 0.05.
	virtual fp32 GetGameTime() = 0;
	virtual bool IsServer() = 0;
	virtual bool IsClient() = 0;

	// Delivers an object message now and answers the receiver's answer.
	virtual mint Phys_Message_SendToObject(const CWObject_Message& _Msg, int _iObj) = 0;

	// Number of object slots; indices run from 0 to this minus 1.
	virtual int Object_GetNumObjects() = 0;
	// The object's core data, or null for an empty or invalid index.
	virtual CWObject_CoreData* Object_GetCD(int _iObj) = 0;

	// Whether the physics state moving from _Pos0 to _Pos1 would collide with the world
	// geometry or an object other than _iObj; _iSel -1 for no prepared selection.
	virtual bool Phys_IntersectWorld_NoPCS(int _iSel, const CWO_PhysicsState& _State, const CMat4Dfp32& _Pos0,
		const CMat4Dfp32& _Pos1, int _iObj, CCollisionInfo* _pInfo) = 0;
	// The same against a potential-collision set filled by Selection_GetArray; the
	// notify flags and the two notify selections collect the objects to be told.
	virtual bool Phys_IntersectWorld_PCS(CPotColSet* _pPCS, const CWO_PhysicsState& _State, const CMat4Dfp32& _Pos0,
		const CMat4Dfp32& _Pos1, int _iObj, CCollisionInfo* _pInfo, int _NotifyFlags, int _iNotifySel1,
		int _iNotifySel2) = 0;

	// The collision-checked operations every world that moves objects overrides; here
	// each throws "Internal error." naming itself (the set filling: "internal error
	// while building PCS"). Placing at a local matrix (_iSel -1:
	// no selection), moving through a potential-collision set, the box of a move (six
	// floats: minimum, then maximum), and filling the set for a move.
	virtual bool Phys_SetPosition(int _iSel, int _iObj, const CMat4Dfp32& _Pos, CCollisionInfo* _pInfo);
	virtual bool Phys_MovePosition_PCS(CPotColSet* _pPCS, int _iObj, const CMat4Dfp32& _Origin, const CMat4Dfp32& _Dest,
		CCollisionInfo* _pInfo);
	virtual void GetMovementBounds(fp32* _pBox6, int _iObj, const CMat4Dfp32& _Origin, const CMat4Dfp32& _Dest);
	virtual void Selection_GetArray(CPotColSet* _pPCS, int _iSel, const CWO_PhysicsState& _State, int _iObj,
		const CMat4Dfp32& _Origin, const CMat4Dfp32& _Dest);

	// Queues the message for delivery by Phys_Message_DeliverPosted; false when the
	// world does not queue (the client).
	virtual bool Phys_Message_PostToObject(const CWObject_Message& _Msg, int _iObj) = 0;

	// A pointer the world's owner keeps here; not owned, null at first.
	virtual void* World_GetUserData() { return m_pUserData; }
	virtual void World_SetUserData(void* _pData) { m_pUserData = _pData; }

	// The index of the game-control object, or -1 when there is none.
	virtual int Object_FindGameControl() = 0;

	// Filing. The object's world matrix from its local one and its parent's, its
	// physics box, its place in the space enumeration and scene graph, and the same for
	// every object below it.
	void Phys_SetDirtyMask(int32 _Mask) { m_PhysDirtyMask = _Mask; }
	int32 Phys_GetDirtyMask() const { return m_PhysDirtyMask; }
	virtual void Phys_InsertPosition(int _iObj, CWObject_CoreData* _pObj);
	virtual void Phys_UpdateTree_r(int _iObj, CWObject_CoreData* _pObj);

	// Placement. Each answers whether the object now stands there; one that would
	// collide there (Phys_IntersectWorld_NoPCS) changes nothing.
	virtual bool Object_SetPhysics_3(int _iObj, const CWO_PhysicsState& _State);
	virtual bool Object_SetPhysics_2(int _iObj, const CWO_PhysicsState& _State, const CVec3Dfp32& _Pos);
	virtual bool Object_SetPhysics(int _iObj, const CWO_PhysicsState& _State, const CMat4Dfp32& _Pos);
	// The rotation of the three angles (in turns, _Priority as CreateMatrixFromAngles)
	// at the position.
	virtual bool Object_SetPosition_3(int _iObj, const CVec3Dfp32& _Pos, const CVec3Dfp32& _Angles, int _Priority);
	// The local matrix (_bCheckFit: refused when the object would collide there).
	virtual bool Object_SetPosition_2(int _iObj, const CMat4Dfp32& _Pos, bool _bCheckFit = true);
	// The local translation, rotation kept.
	virtual bool Object_SetPosition(int _iObj, const CVec3Dfp32& _Pos);
	// The rotation of _Rot at the current world position; tested only with ROTATION.
	virtual bool Object_SetRotation(int _iObj, const CMat4Dfp32& _Rot);
	// A world matrix (converted into the parent's space when there is a parent).
	virtual bool Object_SetPosition_World(int _iObj, const CMat4Dfp32& _Pos);
	virtual void Object_SetVisBox(int _iObj, const CVec3Dfp32& _Min, const CVec3Dfp32& _Max);

	// Velocities, per tick; neither tested nor filed.
	virtual void Object_SetVelocity(int _iObj, const CVec3Dfp32& _Vel);
	virtual void Object_SetRotVelocity(int _iObj, const CAxisRotfp32& _Rot, const CVec3Dfp32& _Vel);
	virtual void Object_AddVelocity(int _iObj, const CVec3Dfp32& _dVel);
	virtual void Object_SetRotVelocityAxis(int _iObj, const CAxisRotfp32& _Rot);
	virtual void Object_AddRotVelocity(int _iObj, const CAxisRotfp32& _dRot);
	// Moves the velocity towards _Target on the axes where _Limit is not zero, by at
	// most the length of _Limit.
	virtual void Object_AccelerateTo(int _iObj, const CVec3Dfp32& _Target, const CVec3Dfp32& _Limit);

	// Linkage: a disabled object leaves the space enumeration and the scene graph at
	// its next filing; enabling files it in again.
	virtual void Object_DisableLinkage(int _iObj);
	virtual void Object_EnableLinkage(int _iObj);

	// Hierarchy. Makes _iChild the first child of _iParent (0: detaches it) keeping its
	// world matrix; refused when the link would make a cycle or an object is missing.
	virtual bool Object_AddChild(int _iParent, int _iChild);
	virtual bool Object_RemoveChild(int _iParent, int _iChild);
	virtual int Object_GetParent(int _iObj);
	virtual int Object_GetFirstChild(int _iObj);
	virtual int Object_GetPrevSibling(int _iObj);
	virtual int Object_GetNextSibling(int _iObj);
	virtual int Object_GetNumChildren(int _iObj, bool _bRecursive);
	virtual bool Object_IsChild(int _iParent, int _iChild);
	// Whether _iAncestor is above _iObj in the hierarchy (walks at most the object count).
	virtual bool Object_IsDescendant(int _iObj, int _iAncestor);

	// Bounds. The box of one primitive at _Pos: the cube of 16 around the position for
	// NONE and POINT, the physics model's bounds (or the single point without one),
	// the cube of radius + 16.0001 for a sphere, the oriented box's bounds for a box.
	// Another kind throws "Can't be here.".
	virtual void Phys_GetMinMaxBox(const CWO_PhysicsState& _State, const CWO_PhysicsPrim& _Prim, const CMat4Dfp32& _Pos,
		CBox3Dfp32& _Box);
	// The cube of 8 around the translation grown by the box of every primitive: what
	// an object's physics box holds and what the space enumeration files.
	virtual void Phys_GetPhysBox(const CWO_PhysicsState& _State, const CMat4Dfp32& _Pos, CBox3Dfp32& _Box);

	// Whether primitive A moving from _Pos0A to _Pos1A meets primitive B moving from
	// _Pos0B to _Pos1B. _pInfo (may be null) gets the contact. Unsupported pairs throw
	// "Invalid primitive type ...".
	virtual bool Phys_IntersectPrimitives(const CWO_PhysicsState& _StateA, const CWO_PhysicsPrim& _PrimA,
		const CWO_PhysicsState& _StateB, const CWO_PhysicsPrim& _PrimB, const CMat4Dfp32& _Pos0A,
		const CMat4Dfp32& _Pos1A, const CMat4Dfp32& _Pos0B, const CMat4Dfp32& _Pos1B, CCollisionInfo* _pInfo);
	// Every primitive pair, the lower kind first (a swapped pair has its normal
	// negated). With a record the earliest contact is kept.
	virtual bool Phys_IntersectStates(const CWO_PhysicsState& _StateA, const CWO_PhysicsState& _StateB,
		const CMat4Dfp32& _Pos0A, const CMat4Dfp32& _Pos1A, const CMat4Dfp32& _Pos0B, const CMat4Dfp32& _Pos1B,
		CCollisionInfo* _pInfo);

	// The object's world position, world matrix and linear velocity; a zero vector or
	// the identity for a missing object.
	virtual CVec3Dfp32 Object_GetPosition(int _iObj);
	virtual const CMat4Dfp32& Object_GetPositionMatrix(int _iObj);
	virtual CVec3Dfp32 Object_GetVelocity(int _iObj);
	// Not kept by this world: says so on the console and the system log when the
	// object exists, and answers the identity.
	virtual const CMat4Dfp32& Object_GetVelocityMatrix(int _iObj);

	// Lines. The segment against one object through its class's OnIntersectLine, when
	// the object meets one of the masks. The record (may be null) keeps the better
	// contact, stamped with the object's index.
	virtual bool Object_IntersectLine(int _iObj, const CVec3Dfp32& _p0, const CVec3Dfp32& _p1, int _ObjectIntersectFlags,
		int _ObjectFlags, int _MediumFlags, CCollisionInfo* _pInfo);
	// The segment against the objects of the space, _iExclude skipped. A trace with a
	// coordinate that is not finite, or whose coordinates' magnitudes add up to more
	// than 1000000, is refused (false, with a line on the trace output).
	virtual bool Phys_IntersectLine_2(const CVec3Dfp32& _p0, const CVec3Dfp32& _p1, int _ObjectIntersectFlags,
		int _ObjectFlags, int _MediumFlags, CCollisionInfo* _pInfo, int _iExclude);
	// The same over a list of object indices (a selection's), in order.
	bool Phys_IntersectLine_List(const uint16* _piObj, int _nObj, const CVec3Dfp32& _p0, const CVec3Dfp32& _p1,
		int _ObjectIntersectFlags, int _ObjectFlags, int _MediumFlags, CCollisionInfo* _pInfo);

	// Mediums. The medium at a point from the physics models of PHYSMODEL objects: of
	// several, the one whose low nine flag bits are smallest; 256 (air) for none.
	virtual int Phys_GetMedium(const CVec3Dfp32& _Pos, CXR_MediumDesc* _pMedium);
	// The mediums of up to 32 points ("Maximum number of vertices is 32." past that,
	// once an object with a physics model is met), with the object's velocity added.
	virtual void Phys_GetMediums_2(const CVec3Dfp32* _pV, int _nV, CXR_MediumDesc* _pRetMedium);
	// The same over a list of object indices.
	void Phys_GetMediums_List(const uint16* _piObj, int _nObj, const CVec3Dfp32* _pV, int _nV,
		CXR_MediumDesc* _pRetMedium);

	// Selections. Each is addressed by its stack index (0 to the depth); another index
	// throws "Invalid selection index.". Sizes every list, empties the stack.
	virtual void World_InitSelectionStack(int _Capacity, int _Count = MAXSELECTIONS);
	// A copy of the top selection (an empty one on an empty stack) or an empty one on
	// top; both answer the new depth ("Selection stack overflow." past 16).
	virtual int Selection_Push();
	virtual int Selection_PushEmpty();
	virtual void Selection_Pop();
	virtual void Selection_AddAll(int _iSel);
	// Appends an existing object unless it is there already.
	virtual void Selection_AddObject(int _iSel, int _iObj);
	virtual void Selection_AddObjectChildren(int _iSel, int _iObj);
	// Appends every index as given.
	virtual void Selection_AddObjects(int _iSel, const uint16* _piObj, int _nObj);
	// By class name (an unknown name answers its index, below 1, and adds nothing) or
	// class index; the answer is the class index.
	virtual int Selection_AddClass(int _iSel, const char* _pClassName);
	virtual int Selection_AddClass(int _iSel, int _iClass);
	virtual void Selection_AddBoundSphere(int _iSel, int _Flags, const CVec3Dfp32& _Pos, fp32 _Radius);
	virtual void Selection_AddBoundBox(int _iSel, int _Flags, const CVec3Dfp32& _Min, const CVec3Dfp32& _Max);
	// The objects whose world position lies in solid medium of the state's model at
	// the matrix.
	virtual void Selection_AddOriginInside(int _iSel, const CMat4Dfp32& _Pos, const CWO_PhysicsState& _State);
	// The objects whose physics meets the state at the position or matrix.
	virtual void Selection_AddIntersection(int _iSel, const CVec3Dfp32& _Pos, const CWO_PhysicsState& _State);
	virtual void Selection_AddIntersection(int _iSel, const CMat4Dfp32& _Pos, const CWO_PhysicsState& _State);
	virtual void Selection_RemoveOnIndex(int _iSel, int _iObj);
	virtual void Selection_RemoveOnFlagsSet(int _iSel, int _Flags);
	virtual void Selection_RemoveOnNotFlagsSet(int _iSel, int _Flags);
	virtual int Selection_RemoveOnClass(int _iSel, const char* _pClassName);
	virtual int Selection_RemoveOnClass(int _iSel, int _iClass);
	virtual void Selection_RemoveOnNotClass(int _iSel, int _iClass);
	virtual bool Selection_ContainsObject(int _iSel, int _iObj);
	// The segment against the selection's objects but _iExclude.
	virtual bool Selection_IntersectLine(int _iSel, const CVec3Dfp32& _p0, const CVec3Dfp32& _p1, int _ObjectFlags,
		int _MediumFlags, CCollisionInfo* _pInfo, int _iExclude);
	// The length; *_ppiObj (when given) gets the indices, valid until the selection
	// changes.
	virtual int Selection_Get(int _iSel, const uint16** _ppiObj = nullptr);
	// One object of the class, at random (MRTC_Rand), or -1.
	virtual int Object_FindRandomOfClass(const char* _pClassName);
	// The selection's objects' dump lines to the system log, under the title.
	virtual void Selection_Dump(int _iSel, const char* _pTitle);
	// The line queries over a selection (-1: the whole space).
	virtual bool Phys_IntersectLine(int _iSel, const CVec3Dfp32& _p0, const CVec3Dfp32& _p1, int _ObjectIntersectFlags,
		int _ObjectFlags, int _MediumFlags, CCollisionInfo* _pInfo);
	virtual void Phys_GetMediums(int _iSel, const CVec3Dfp32* _pV, int _nV, CXR_MediumDesc* _pRetMedium);

	// Movement. The collision-checked single move of the worlds: the object from
	// _Origin to _Dest (local matrices), refused with the contact in _pInfo (may be null)
	// when it would collide.
	virtual bool Phys_MovePosition_NoPCS(int _iSel, int _iObj, const CMat4Dfp32& _Origin, const CMat4Dfp32& _Dest,
		CCollisionInfo* _pInfo) = 0;
	// Delivers the messages the world queued (the client has none).
	virtual void Phys_Message_DeliverPosted() = 0;
	// A fraction of a blocked move the world can still make; none here.
	virtual fp32 Object_TraceDelta_PCS(int _iSel, int _iObj, const CVec3Dfp32& _Delta);
	virtual fp32 Object_TraceDelta_NoPCS(int _iSel, int _iObj, const CVec3Dfp32& _Delta);
	// Moves by a short displacement, sliding along what is hit, in at most
	// _nExtraAttempts + 1 attempts; answers the fraction achieved. The PCS form fills a
	// potential-collision set (Selection_GetArray) for each try and moves through it.
	virtual fp32 Object_ShortDeltaMove_PCS(int _iSel, int _iObj, const CVec3Dfp32& _Delta, int _nExtraAttempts);
	virtual fp32 Object_ShortDeltaMove_NoPCS(int _iSel, int _iObj, const CVec3Dfp32& _Delta, int _nExtraAttempts);
	// Integrates velocity and acceleration over _Time in sub-steps no longer than the
	// object's step size, reacting to what is hit (events, step climbing, bouncing,
	// pushing, sliding). True when the move finished; false when refused (three moves
	// nest at most) or when the object vanished during it.
	virtual bool Object_MovePhysical(int _iObj, fp32 _Time, CWO_PhysMoveResult* _pResult = nullptr);
	virtual bool Object_MovePhysical(int _iSel, int _iObj, fp32 _Time, CWO_PhysMoveResult* _pResult);
	// Moves to a local (or world) matrix through one unit of physical movement.
	virtual bool Object_MoveTo(int _iObj, const CMat4Dfp32& _Pos, CWO_PhysMoveResult* _pResult = nullptr);
	virtual bool Object_MoveTo_World(int _iObj, const CMat4Dfp32& _Pos, CWO_PhysMoveResult* _pResult = nullptr);

	// Statistics, only ever written: the time spent (in clock ticks of
	// MRTC_SystemInfo::OS_Clock, nested calls counted in each) and the calls of
	// physical moves, line queries, medium queries and selection filling from the
	// space, and the single-step moves and sub-steps of the movement.
	fp64 m_TimeMovePhysical = 0.0;
	fp64 m_TimeIntersectLine = 0.0;
	fp64 m_TimeGetMedium = 0.0;
	fp64 m_TimeSelection = 0.0;
	int32 m_nMovePhysical = 0;
	int32 m_nMoveSingle = 0;
	int32 m_nMoveSubSteps = 0;
	int32 m_nIntersectLine = 0;
	int32 m_nGetMedium = 0;
	int32 m_nSelectionFill = 0;
	// World and primitive intersections (kept by the client's queries).
	fp64 m_TimeIntersectWorld = 0.0;
	fp64 m_TimeIntersectPrim = 0.0;
	int32 m_nIntersectWorld = 0;
	int32 m_nIntersectPrim = 0;

	// Counts a call and adds its time when it goes out of scope, on every exit.
	class CStatScope
	{
		fp64& m_rTime;
		int64 m_Start;

	public:
		CStatScope(fp64& _rTime, int32& _rCount);
		~CStatScope();
		CStatScope(const CStatScope&) = delete;
		CStatScope& operator=(const CStatScope&) = delete;
	};

	// The context a physics model is initialised with for a query (the third word of
	// Phys_Init), or null; the world's, not owned by the caller.
	virtual CRenderContext* World_GetModelContext() = 0;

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
	// The other drawing operations, forwarded the same way.
	virtual void Debug_RenderVertex(const CVec3Dfp32& _p, CPixel32 _Color, fp32 _Duration, bool _bFlag);
	// A plane shown as its normal: an arrow from _p (a point on the plane) along _v.
	virtual void Debug_RenderPlane(const CVec3Dfp32& _p, const CVec3Dfp32& _v, CPixel32 _Color, fp32 _Duration,
		bool _bFlag);
	virtual void Debug_RenderMatrix(const CMat4Dfp32& _Mat, fp32 _Duration, bool _bFlag, CPixel32 _ColorX,
		CPixel32 _ColorY, CPixel32 _ColorZ);
	virtual void Debug_RenderMatrix_2(const CMat4Dfp32& _Mat, CPixel32 _Color, fp32 _Duration, bool _bFlag);
	virtual void Debug_RenderQuaternion(const CVec3Dfp32& _Pos, const CQuatfp32& _Rot, CPixel32 _Color, fp32 _Duration,
		bool _bFlag);
	virtual void Debug_RenderAxisRot(const CVec3Dfp32& _Pos, const CAxisRotfp32& _Rot, CPixel32 _Color, fp32 _Duration,
		bool _bFlag);
	// A box record; Debug_RenderAABB takes the two corners.
	virtual void Debug_RenderBox(const CBox3Dfp32& _Box, CPixel32 _Color, fp32 _Duration, bool _bFlag);
	virtual void Debug_RenderAABB(const CVec3Dfp32& _Min, const CVec3Dfp32& _Max, CPixel32 _Color, fp32 _Duration,
		bool _bFlag);
	virtual void Debug_RenderOBB(const CMat4Dfp32& _Mat, const CVec3Dfp32& _Extents, CPixel32 _Color, fp32 _Duration,
		bool _bFlag);
	// One wire per node with a parent, from the parent's centre to the node's, each
	// under its bone matrix (_pBones has _nBones entries; nodes past it are skipped).
	virtual void Debug_RenderSkeleton(CXR_Skeleton* _pSkel, const CMat4Dfp32* _pBones, int _nBones, CPixel32 _Color,
		fp32 _Duration, bool _bFlag);

private:
	void* m_pUserData = nullptr;
	fp32 ShortDeltaMove(int _iSel, int _iObj, const CVec3Dfp32& _Delta, int _nExtraAttempts, bool _bPCS);
	// World matrix from the local one and the parent's; false when the parent is missing.
	bool LinkMatrix(CWObject_CoreData* _pObj);
	// The space enumeration, scene graph and navigation grid for a filed object.
	// _pOldBox: the object's physics box before it was derived again (null: unchanged).
	void LinkObject(CWObject_CoreData* _pObj, const CBox3Dfp32* _pOldBox = nullptr);
	void CheckSelection(int _iSel) const;
	// Adds the enumerated objects: straight in when the selection was empty before.
	void SelectionAddList(int _iSel, const uint16* _piObj, int _nObj, bool _bWasEmpty);
	bool Fits(CWObject_CoreData* _pObj, const CWO_PhysicsState& _State, const CMat4Dfp32& _Pos);
	// The wire container when debug drawing is on for its category, else null.
	CWireContainer* DebugWires();
	bool IntersectAABB(const CWO_PhysicsPrim& _PrimA, const CWO_PhysicsPrim& _PrimB, const CMat4Dfp32& _Pos0A,
		const CMat4Dfp32& _Pos1A, const CMat4Dfp32& _Pos0B, const CMat4Dfp32& _Pos1B, CCollisionInfo* _pInfo);
	bool TraceValid(const CVec3Dfp32& _p0, const CVec3Dfp32& _p1);
};

#endif
