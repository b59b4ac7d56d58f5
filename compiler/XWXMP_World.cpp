// Map entities into the compiled world: the CSG of every brush entity, one BSP model per
// brush entity (the world model first, with its structure, navigation and detail sets),
// its faces, mediums and user-portal face pairs, and one key registry per entity.
#include "XWXMP.h"

#include "MRTC_Exception.h"
#include "MRTC_Misc.h"
#include "MRTC_ObjectManager.h"
#include "XWWorld.h"

#include <algorithm>

namespace
{
// Str() can give null, which a %s format must not receive, so null becomes an empty text. The
// pointer belongs to _s and dies with it, so callers use it within one expression or while the
// string is still held.
const char* Text(const CStr& _s)
{
	return _s.Str() ? _s.Str() : "";
}

// Walks the links with a raw pointer, so no reference is taken; a null chain counts 0.
int ChainLength(const CSolid* _pChain)
{
	int n = 0;
	for (const CSolid* p = _pChain; p; p = p->m_spNext)
		n++;
	return n;
}

// Every solid of the chain: brush flags 0x81 cleared and _Set set.
void MarkChain(CSolid* _pChain, int _Set)
{
	for (CSolid* p = _pChain; p; p = p->m_spNext)
		p->m_BrushFlags = (p->m_BrushFlags & ~(XMP_BRUSHFLAGS_STRUCTURE | XMP_BRUSHFLAGS_NAVIGATION)) | _Set;
}

// Evaluates the tree with the selection and takes the result chain off it.
TPtr<CSolid> Evaluate(CSolidNode& _Tree, int _AnyMask, int _MatchMask, int _MatchValue)
{
	// One tree is evaluated several times with different selections, so the results of the
	// previous pass go first. spChain takes its own reference before the second ClearResults, and
	// that reference keeps the chain alive once the tree has let go of it.
	_Tree.ClearResults();
	_Tree.EvaluateCSG(_AnyMask, _MatchMask, _MatchValue, 0);
	TPtr<CSolid> spChain = _Tree.m_spResult;
	_Tree.ClearResults();
	return spChain;
}

// A plain cast to uint16 would turn 65536 into 0, which is the index of air in every model built
// here, so an index out of range raises instead of wrapping.
uint16 CheckedMedium(int _iMedium)
{
	if (_iMedium < 0 || _iMedium > XW_BSP_MAXINDEX16)
		ThrowError_static("AddToWorld", CStr("Medium index %d exceeds the face field's limit %d", _iMedium, int(XW_BSP_MAXINDEX16)).Str());
	return uint16(_iMedium);
}

CVec3Dfp32 SolidPosition(const CSolid& _Solid)
{
	return _Solid.GetVertexMean();
}
} // namespace

void CMAP_Parser::AddToWorld(CXWorld* _pWorld)
{
	bool bWorld = false;
	// The whole list is searched before any entity is converted, so a map without a worldspawn
	// raises before this function has added anything to the world.
	for (int i = 0; i < m_lspEntities.Len(); i++)
		if (m_lspEntities[i]->m_ClassName == "WORLDSPAWN")
			bWorld = true;
	if (!bWorld)
		ThrowError_static("AddToWorld", "No WorldSpawn.");

	// Passed by reference through all entities, so a portal number is unique within the map. It
	// starts at 1 and moves on only after a portal entity is complete.
	int iUserPortal = 1;
	int iWorldModel = -1;
	for (int i = 0; i < m_lspEntities.Len(); i++)
	{
		CMAP_Entity& Entity = *m_lspEntities[i];
		try
		{
			// The length of the list before entity 0 is converted is the index that entity's model
			// will get. User portals later use it to find the model that takes their faces.
			if (i == 0)
				iWorldModel = _pWorld->m_lspModels.Len();
			AddEntityToWorld(_pWorld, i, iUserPortal, iWorldModel);
		}
		catch (CCException& _Ex)
		{
			// Name the entity: the errors of the model's record setters know only the
			// field.
			const CStr Message = CStr("%s (entity %d, %s, %s)", _Ex.GetMessage(), i, Text(Entity.GetDescription()), Text(m_CurrentFile));
			throw CCException(nullptr, _Ex.GetFunction(), _Ex.GetLocation(), Text(Message), _Ex.GetErrorValue());
		}
	}
}

void CMAP_Parser::AddEntityToWorld(CXWorld* _pWorld, int _iEntity, int& _iUserPortal, int _iWorldModel)
{
	CMAP_Entity& Entity = *m_lspEntities[_iEntity];
	// The registry is a snapshot of the keys at the time of the call, so generated keys must be
	// added first. A path that returns without this call leaves the entity out of the registries
	// and its m_iObjectAttributes at -1.
	auto EmitAttributes = [&]() {
		CWObjectAttributes Attributes;
		Attributes.Create(Entity.m_lKeyNames, Entity.m_lKeyValues);
		Entity.m_iObjectAttributes = _pWorld->m_lspObjectAttributes.Add(ConvertKeys(Attributes));
	};
	// The empty model must land at index 0, so this works only while the world has no models yet.
	auto AddEmptyWorldModel = [&]() {
		TPtr<CXR_BSP_Model> spModel = new CXR_BSP_Model;
		if (!spModel)
			ThrowMemError_static("AddToWorld");
		if (_pWorld->m_lspModels.Add(spModel) != 0)
			ThrowError_static("AddToWorld", "Expected index 0.");
	};

	// a. The world without its geometry.
	if (_iEntity == 0 && (m_Flags & XMP_LOADFLAGS_NOWORLDGEOMETRY))
	{
		LogToSystemLog("Skipping world CSG...");
		AddEmptyWorldModel();
		EmitAttributes();
		return;
	}

	// b. Point entities; spline-only entities cannot be compiled. The world always owns
	// model 0, so a world without brushes gets an empty one.
	CSolidNode* pTree = Entity.m_spBrushTree;
	// A missing tree and a tree without solids are treated alike: both count 0 and take the
	// point-entity branch.
	const int nSolids = pTree ? pTree->GetNumSolids() : 0;
	if (!nSolids)
	{
		if (_iEntity == 0)
		{
			LogToSystemLog("WARNING: The worldspawn has no brushes; the world model is empty.");
			AddEmptyWorldModel();
			EmitAttributes();
			return;
		}
		// Such an entity is dropped whole, with no model and no registry, whereas a point entity
		// keeps its keys.
		if (Entity.m_lspSplineBrushes.Len())
		{
			LogToSystemLog("WARNING: Can't process empty brush-model. (Entity had splines but no brushes.)");
			return;
		}
		EmitAttributes();
		return;
	}

	// c, d. Structure mode, class.
	const CStr BSPFlagsText = Entity.GetKeyValue("XW_BSPMODELFLAGS");
	// An absent key means 1, manual blocks, while a key that is present with value 0 means
	// automatic. Within this function the value only selects the log line.
	const int BSPFlags = (Entity.GetKeyIndex("XW_BSPMODELFLAGS") >= 0) ? BSPFlagsText.Val_int() : 1;
	if (_iEntity == 0)
	{
		if (BSPFlags & 1)
			LogToSystemLog("Using manual structure blocks. (Brush/Group/Layer -flags)");
		else if (BSPFlags & 2)
			LogToSystemLog("Using manual structure blocks. (Q2-Style MAP-Format detailflags)");
		else
			LogToSystemLog("Using automatic structure blocks.");
	}
	if (Entity.GetKeyIndex("CLASSNAME") < 0)
		ThrowError_static("AddToWorld", "Missing object classname.");
	const bool bUserPortal = Entity.m_ClassName == "FUNC_USERPORTAL";
	const int PortalFlags = bUserPortal ? Entity.GetKeyValue("PORTALFLAGS").Val_int() : 0;
	if (bUserPortal && (m_Flags & XMP_LOADFLAGS_NOUSERPORTALS))
		return;
	const bool bIsWorld = Entity.m_ClassName == "WORLDSPAWN";

	// e. The model.
	TPtr<CXR_BSP_Model> spModel;
	// A user portal gets no model of its own: its faces go into the world model, so the world
	// entity has to be converted before it.
	if (bUserPortal)
	{
		if (_iWorldModel < 0 || _iWorldModel >= _pWorld->m_lspModels.Len())
			ThrowError_static("AddToWorld", "No world model for the user portal.");
		spModel = _pWorld->m_lspModels[_iWorldModel];
	}
	else
	{
		spModel = new CXR_BSP_Model;
		if (!spModel)
			ThrowMemError_static("AddToWorld");
		CXR_MediumDesc Air;
		Air.SetAir();
		spModel->m_lMediums.SetGrow(64);
		// Air must be medium 0, because the face code below writes a literal 0 for the open side
		// of each face.
		if (spModel->AddMedium(Air) != 0)
			ThrowError_static("AddToWorld", "Expected medium-index 0.");
		const int Grow = bIsWorld ? 16384 : 512;
		const int GrowFaces = bIsWorld ? 8192 : 512;
		spModel->m_lVertices.SetGrow(Grow);
		spModel->m_liVertices.SetGrow(Grow);
		spModel->m_lFaces.SetGrow(GrowFaces);
		spModel->m_lPlanes.SetGrow(GrowFaces);
	}
	// The light minimum level belongs to the model in use: a user portal's sets the world's.
	if (Entity.GetKeyIndex("LIGHT_MINLEVEL") >= 0)
		spModel->m_LightMinLevel.ParseColor(Entity.GetKeyValue("LIGHT_MINLEVEL"), false);
	IProgress* pProgress =
		dynamic_cast<IProgress*>(MRTC_GetObjectManager()->GetRegisteredObject("SYSTEM.PROGRESS").Get());

	// f-j. The CSG passes.
	TPtr<CSolid> spChain;
	if (bIsWorld)
	{
		TPtr<CSolid> spStructure = Evaluate(*pTree, 0, XMP_BRUSHFLAGS_STRUCTURE | XMP_BRUSHFLAGS_NAVIGATION, 1);
		LogToSystemLog(CStr("CSG Structure tree operation (%d -> %d solids)", nSolids, ChainLength(spStructure)));
		LogToSystemLog("CSG Structure...");
		spStructure = CSolid::CSG_OrChain(spStructure, true, true, pProgress);
		spStructure = CSolid::CSG_MergeChain(spStructure, true, true, pProgress);
		// The set is marked after the merge, from the pass that produced it and not from the flags
		// of the source brushes. The face loop later reads these marks to tell the three sets
		// apart in one chain.
		MarkChain(spStructure, XMP_BRUSHFLAGS_STRUCTURE);

		if (m_Flags & XMP_LOADFLAGS_COPYSTRUCTURE)
		{
			if (!spStructure)
				ThrowError_static("Add to world.", "No solids.");
			TPtr<CSolid> spCopies, spLast;
			int nNav = 0, nDetail = 0;
			// Copies gather in a list of their own. Linking them straight into spStructure would
			// make the loop below walk over its own copies.
			auto Append = [&](TPtr<CSolid> _sp) {
				if (!spCopies)
					spCopies = _sp;
				else
					_sp->InsertAfter(spLast);
				spLast = _sp;
			};
			// The first pass makes the navigation copies and the second the detail copies, which
			// carry neither flag. Ten structure solids thus become 30 solids: 10 structure, 10
			// navigation and 10 detail.
			for (int Pass = 0; Pass < 2; Pass++)
				for (CSolid* p = spStructure; p; p = p->m_spNext)
				{
					TPtr<CSolid> spCopy = p->Duplicate();
					spCopy->m_BrushFlags &= ~(XMP_BRUSHFLAGS_STRUCTURE | XMP_BRUSHFLAGS_NAVIGATION);
					if (Pass == 0)
						spCopy->m_BrushFlags |= XMP_BRUSHFLAGS_NAVIGATION, nNav++;
					else
						nDetail++;
					Append(spCopy);
				}
			if (spCopies)
				spCopies->SpliceAfter(spStructure);
			LogToSystemLog(CStr("Added %d nav, %d detail", nNav, nDetail));
			spChain = spStructure;
		}
		else
		{
			TPtr<CSolid> spNav = Evaluate(*pTree, XMP_BRUSHFLAGS_STRUCTURE | XMP_BRUSHFLAGS_NAVIGATION, 0, 1);
			LogToSystemLog(CStr("CSG Navigation tree operation (%d -> %d solids)", nSolids, ChainLength(spNav)));
			LogToSystemLog("CSG Navigation...");
			spNav = CSolid::CSG_OrChain(spNav, true, true, pProgress);
			spNav = CSolid::CSG_MergeChain(spNav, true, true, pProgress);
			MarkChain(spNav, XMP_BRUSHFLAGS_NAVIGATION);

			// The same selection that ordinary brush entities use. This set skips CSG_OrChain and
			// is only merged.
			TPtr<CSolid> spDetail = Evaluate(*pTree, 0, 0, 0);
			if (!spDetail)
			{
				LogToSystemLog("WARNING: The worldspawn's brushes vanish in the CSG; the world model is empty.");
				AddEmptyWorldModel();
				EmitAttributes();
				return;
			}
			LogToSystemLog(CStr("CSG Detail Tree operation (%d -> %d solids)", nSolids, ChainLength(spDetail)));
			LogToSystemLog("CSG Detail...");
			spDetail = CSolid::CSG_MergeChain(spDetail, false, true, pProgress);
			MarkChain(spDetail, 0);
			// The detail chain serves as the head because it is known not to be null here, while
			// the navigation and structure chains may be empty and are then left out.
			if (spNav)
				spNav->SpliceAfter(spDetail);
			if (spStructure)
				spStructure->SpliceAfter(spDetail);
			spChain = spDetail;
		}
	}
	else
	{
		spChain = Evaluate(*pTree, 0, 0, 0);
		// When no solid survives, the entity ends here without a model or a registry.
		if (!spChain)
			return;
		spChain = CSolid::CSG_MergeChain(spChain, false, true, pProgress);
		MarkChain(spChain, 0);
		if (!spChain)
			return;
	}
	for (CSolid* p = spChain; p; p = p->m_spNext)
		p->OptimizeMemory();

	// k. Solids into faces.
	CXR_BSP_Model& Model = *spModel;
	int nEntered = 0, nStructure = 0, nNavigation = 0;
	// Inverted bounds: the first solid's box replaces both corners, whatever its position.
	CVec3Dfp32 PortalMin(3.4e38f, 3.4e38f, 3.4e38f), PortalMax(-3.4e38f, -3.4e38f, -3.4e38f);
	bool bPortalSolid = false;
	// Solids number their vertices from 0, so _Base shifts them into the model's list: with _Base
	// 10, the face 0, 1, 2 is stored as 10, 11, 12, or as 12, 11, 10 when reversed. The start of
	// the run is recorded before the indices are added.
	auto AddVertexRun = [&](CBSP_FaceZdk& _Face, const CSolid_Face& _SFace, int _Base, bool _bReverse) {
		const int n = _SFace.m_liVertices.Len();
		_Face.SetVertices(Model.m_liVertices.Len(), n);
		for (int v = 0; v < n; v++)
			Model.m_liVertices.Add(uint32(_Base) + _SFace.m_liVertices[_bReverse ? n - 1 - v : v]);
	};
	for (TPtr<CSolid> spSolid = spChain; spSolid; spSolid = spSolid->m_spNext)
	{
		CSolid& Solid = *spSolid;
		// Taken before the solid's vertices are appended, since it is the offset of its first one.
		const int Base = Model.m_lVertices.Len();
		for (int v = 0; v < Solid.m_lVerticesD.Len(); v++)
			Model.m_lVertices.Add(Solid.m_lVerticesD[v]);
		if (Solid.m_BrushFlags & XMP_BRUSHFLAGS_STRUCTURE)
			nStructure++;
		if (Solid.m_BrushFlags & XMP_BRUSHFLAGS_NAVIGATION)
			nNavigation++;

		if (bUserPortal)
		{
			const CStr Where = CVec3Dfp32(SolidPosition(Solid)).GetFilteredString(0);
			// The loop doesn't stop at the first match, so that no portal face and more than one
			// can each raise their own message.
			int iPortalFace = -1, nPortalFaces = 0;
			for (int f = 0; f < Solid.m_lspFaces.Len(); f++)
				if (CStr::CompareNoCase(Solid.GetSurfaceName(f), "*USERPORTAL") == 0)
				{
					if (iPortalFace < 0)
						iPortalFace = f;
					nPortalFaces++;
				}
			if (!nPortalFaces)
				ThrowError_static("AddToWorld",
					CStr("No face with a *USERPORTAL surface was found in FUNC_USERPORTAL (%s)", Text(Where)).Str());
			if (nPortalFaces > 1)
				ThrowError_static("AddToWorld",
					CStr("Only a single face of a FUNC_USERPORTAL-entity may be a *USERPORTAL surface (%s)", Text(Where)).Str());
			const CSolid_Plane& Plane = *Solid.m_lspPlanes[iPortalFace];
			if (!dynamic_cast<const CSolid_MappingMAP*>(Plane.m_spMapping.Get()))
				ThrowError_static("AddToWorld", CStr("Userportal must be of mappingtype Box-mapping (%s)", Text(Where)).Str());
			const CSolid_Face& SFace = *Solid.m_lspFaces[iPortalFace];
			const int iSurface = Model.AddSurface(m_lspSurfaces[GetSurfaceIndex(Plane.m_spMapping->m_SurfaceName)]);

			CBSP_FaceZdk Front;
			Front.m_Flags = 0x1d0;
			// For portal faces the mapping field carries the portal number instead of a texture
			// mapping. Portal 1 stores 1 on the front face and 1 + 0x8000 = 0x8001 on the back,
			// which pairs the two faces and tells the sides apart.
			Front.SetMapping(_iUserPortal);
			Front.SetSurface(iSurface);
			Front.m_iBrush = 0xFFFF;
			Front.m_UserPortalFlags = PortalFlags;
			Front.SetPlane(Model.m_lPlanes.Add(Plane.m_Plane));
			AddVertexRun(Front, SFace, Base, false);
			Model.m_lFaces.Add(Front);

			CBSP_FaceZdk Back = Front;
			Back.SetMapping(_iUserPortal + 0x8000);
			Back.SetPlane(Model.AddPlane(CPlane3Dfp64(-Plane.m_Plane.n, -Plane.m_Plane.d)));
			// Back began as a copy of Front, so it needs a vertex run of its own; the reversed
			// order matches its negated plane.
			AddVertexRun(Back, SFace, Base, true);
			Model.m_lFaces.Add(Back);

			for (int a = 0; a < 3; a++)
			{
				PortalMin.k[a] = std::min(PortalMin.k[a], Solid.m_BoundBox.m_Min.k[a]);
				PortalMax.k[a] = std::max(PortalMax.k[a], Solid.m_BoundBox.m_Max.k[a]);
			}
			bPortalSolid = true;
			// Portal solids add just the face pair: they are not entered as leaf solids, which is
			// why both faces hold 0xFFFF as their brush.
			continue;
		}

		const int iMedium = Model.AddMedium(Solid.m_Medium);
		const bool bDual = (Solid.m_Medium.m_MediumFlags & XW_MEDIUM_DUALSIDED) != 0;
		const int iSolid = Model.m_lspLeafSolids.Len();
		for (int f = 0; f < Solid.m_lspFaces.Len() && f < Solid.m_lspPlanes.Len(); f++)
		{
			const CSolid_Plane& Plane = *Solid.m_lspPlanes[f];
			const CSolid_Face& SFace = *Solid.m_lspFaces[f];
			const CStr Name = (Plane.m_Flags & 1) ? CStr("*CSG-Result") : Solid.GetSurfaceName(f);
			TPtr<CXW_Surface> spSurface = m_lspSurfaces[GetSurfaceIndex(Name)];
			// Each property adds or clears bits of this base. A visible, opaque structure face
			// ends as 0x190; an invisible navigation face ends as 0x880, since 0x800 is added and
			// 0x100 taken away.
			int Flags = 0x180;
			if (Solid.m_BrushFlags & XMP_BRUSHFLAGS_STRUCTURE)
				Flags |= 0x10;
			if (Solid.m_BrushFlags & XMP_BRUSHFLAGS_NAVIGATION)
				Flags |= 0x800;
			if (spSurface->m_Flags & XW_SURFFLAGS_INVISIBLE)
				Flags &= ~0x100;
			if (spSurface->m_Flags & XW_SURFFLAGS_TRANSPARENT)
				Flags |= 0x1;

			CBSP_FaceZdk Face;
			Face.m_Flags = uint16(Flags);
			Face.SetMapping(Model.AddMapping(Plane.m_spMapping ? Plane.m_spMapping->GetUV(Plane.m_Plane) : CXR_PlaneMapping()));
			Face.SetSurface(Model.AddSurface(spSurface));
			// m_iBrush is assigned directly, so the range is checked here before the cast.
			if (iSolid > XW_BSP_MAXINDEX16 - 1)
				ThrowError_static("AddToWorld", CStr("Solid index %d exceeds the face field's limit %d", iSolid, int(XW_BSP_MAXINDEX16 - 1)).Str());
			Face.m_iBrush = uint16(iSolid);
			Face.SetPlane(Model.AddPlane(Plane.m_Plane));
			Face.SetMedium(iMedium);
			Face.iLeafMedium = 0;
			AddVertexRun(Face, SFace, Base, false);
			Model.m_lFaces.Add(Face);
			// A dual-sided medium also needs the face seen from inside. The back face has the
			// negated plane and reversed vertices, and it swaps the mediums: air becomes its
			// medium and the solid's own medium its leaf medium.
			if (bDual)
			{
				CBSP_FaceZdk Back = Face;
				Back.m_Flags = uint16(Flags | XW_BSPFACE_DUALSIDED);
				Back.SetPlane(Model.AddPlane(CPlane3Dfp64(-Plane.m_Plane.n, -Plane.m_Plane.d)));
				Back.iLeafMedium = CheckedMedium(iMedium);
				Back.SetMedium(0);
				AddVertexRun(Back, SFace, Base, true);
				Model.m_lFaces.Add(Back);
			}
		}
		Model.m_lspLeafSolids.Add(spSolid);
		nEntered++;
	}

	// l. Spline brushes.
	for (int b = 0; b < Entity.m_lspSplineBrushes.Len(); b++)
	{
		CSplineBrush& Brush = *Entity.m_lspSplineBrushes[b];
		for (int f = 0; f < Brush.m_lFaces.Len(); f++)
		{
			// A face beyond the end of the name list is looked up by an empty name; without a
			// surface of that name, GetSurfaceIndex warns and gives "*DEFAULT".
			const CStr Name = (f < Brush.m_lSurfaceNames.Len()) ? Brush.m_lSurfaceNames[f] : CStr();
			TPtr<CXW_Surface> spSurface = m_lspSurfaces[GetSurfaceIndex(Name)];
			CSplineBrush_Face& Face = Brush.m_lFaces[f];
			Face.m_iSurface = uint32(Model.AddSurface(spSurface));
			if (spSurface->m_Flags & XW_SURFFLAGS_INVISIBLE)
				Face.m_Flags &= ~0x100;
			if (spSurface->m_Flags & XW_SURFFLAGS_TRANSPARENT)
				Face.m_Flags |= 0x1;
		}
		Model.m_lspSplineBrushes.Add(Entity.m_lspSplineBrushes[b]);
	}

	// m, n. Statistics, keys and the model's place.
	if (_iEntity == 0)
		LogToSystemLog(CStr("Brushes %d, (Structure %d, Navigation %d)", nEntered, nStructure, nNavigation));
	if (bUserPortal)
	{
		if (!bPortalSolid)
			ThrowError_static("AddToWorld", "Func_UserPortal entity with no brushes.");
		// Written before the counter moves on, so the key equals the number stored in this
		// entity's faces. All solids of one portal entity share that number.
		Entity.AddKey("USERPORTAL", CStr("%d", _iUserPortal));
		_iUserPortal++;
		// The origin is the middle of the box around all portal solids: corners 0 0 0 and 64 32
		// 128 give 32 16 64.
		Entity.SetKey("ORIGIN", ((PortalMin + PortalMax) * 0.5f).GetFilteredString(0));
	}
	else
	{
		LogToSystemLog(CStr("AddModel %d solids, %d faces, %d vertices", Model.m_lspLeafSolids.Len(), Model.m_lFaces.Len(),
			Model.m_lVertices.Len()));
		const int iModel = _pWorld->m_lspModels.Add(spModel);
		if (_iEntity == 0 && iModel != 0)
			ThrowError_static("AddToWorld", "Expected index 0.");
		Entity.AddKey("BSPMODELINDEX", CStr("%d", iModel));
		if (!bIsWorld)
		{
			CVec3Dfp32 Origin;
			Model.GetCenter(Origin);
			// FORCEORIGIN overrides the computed centre and is then deleted, so it does not reach
			// the registry.
			if (Entity.GetKeyIndex("FORCEORIGIN") >= 0)
			{
				Origin.ParseString(Entity.GetKeyValue("FORCEORIGIN"));
				Entity.DeleteKey("FORCEORIGIN");
			}
			Model.SetOrigin(Origin);
			// The position is read back from the model after SetOrigin, so the key records what
			// the model holds. AddKey may leave an earlier ORIGIN in the list, but ConvertKeys
			// lets the later one overwrite it.
			const CVec3Dfp32 Used = Model.m_LightRenderPos[0];
			Entity.AddKey("ORIGIN", CStr("%f %f %f", fp64(Used.k[0]), fp64(Used.k[1]), fp64(Used.k[2])));
		}
		Model.OptimizeMemory();
	}

	// o. Attributes.
	EmitAttributes();
}
