// CXR_Model_BSP::Create: loading one BSP-model directory of a compiled world.
//
// Required entries are looked up one after the other and move the directory position;
// optional ones are looked up with the position saved and restored. Every entry's data
// is read into memory and decoded from there field by field (little-endian), so a
// record reader can never run into the next entry: a short entry raises the memory
// file's read error. Before anything indexes through a stored number, the number is
// checked: sizes against count x record size, 32-bit index lists against 16 bits, and
// every cross-reference (runs, children, planes, surfaces, mediums, mappings, light
// infos and normals, portals, fog portals, PVS rows, light-volume points, cluster
// elements) against the list it names. A bad world raises a CCException naming the
// entry; the model is then left partly filled and destructs cleanly.
#include "WBSPModel.h"

#include "WBSPLMC.h"
#include "MDataFile.h"
#include "MFile.h"
#include "MRTC_CallGraph.h"
#include "MRTC_Exception.h"
#include "MRTC_Misc.h"
#include "MRTC_ScopeExit.h"
#include "MRTC_ObjectManager.h"
#include "Raster/MImage.h"
#include "Raster/MTextureContainer_VirtualXTC.h"

#include <algorithm>
#include <cfloat>

// Record sizes are bytes in the file, not sizes of the classes in memory: a plane is four 32-bit
// floats, hence 16. The MINSIZE values are lower bounds for records of varying length and are
// passed negated to CheckEntrySize.
enum
{
	XW_BSPMODEL_VERSION = 0x0122, // the newest directory version read
	XW_PVS_VERSION = 0x0200,
	XW_LIGHTGRIDPOINT_VERSION_RAW = 0x0100,
	XW_PLANE_SIZE = 16,
	XW_VERTEX_SIZE = 12,
	XW_INDEX32_SIZE = 4,
	XW_MAPPING_SIZE = 32,
	XW_MEDIUM_MINSIZE = 96,
	XW_PORTALLEAF_MINSIZE = 62, // versioned records of version 0x0100
	XW_FOGPORTAL_SIZE = 16,
	XW_FOGPORTALFACE_SIZE = 8,
	XW_LIGHTVERTINFO_SIZE = 16,
	XW_LIGHTVERTEX_SIZE = 4,
	XW_LIGHTGRIDPOINT_SIZE = 8,
	XW_LMCLUSTER_MINSIZE = 20,
	XW_SPLINEBRUSH_MAXCOUNT = 65535,
};

// One entry's count, version and data, with a file handle over the data.
class CBSP_EntryData
{
public:
	// Kept for the error messages, so that a failed check can name the entry it was reading.
	CStr m_Name;
	int32 m_Count = 0;
	int32 m_Version = 0;
	int32 m_Size = 0;
	// Holds the bytes that m_spFile reads from, so the list must not be changed or released while
	// the file is in use.
	TList_Vector<uint8> m_lData;
	TPtr<CCFile> m_spFile;

	CCFile* File() { return m_spFile; }
};

// The current entry of the data file, read into memory.
static void ReadEntryData(CDataFile* _pDFile, const char* _pName, CBSP_EntryData& _Entry)
{
	// Everything is overwritten, so one CBSP_EntryData can serve a whole series of entries. The
	// count and version come from the entry's two user values, and the size is kept apart from the
	// count so that the two can be compared.
	_Entry.m_Name = _pName;
	_Entry.m_Count = _pDFile->GetUserData();
	_Entry.m_Version = _pDFile->GetUserData2();
	_Entry.m_Size = _pDFile->GetEntrySize();
	_Entry.m_lData = _pDFile->ReadEntry();
	_Entry.m_spFile = new CCFile;
	// An entry without data still gets a valid address with length 0, so a read from it fails as a
	// read past the end and not on a null pointer.
	static uint8 s_Empty = 0;
	uint8* pData = _Entry.m_lData.Len() ? _Entry.m_lData.GetBasePtr() : &s_Empty;
	_Entry.m_spFile->Open(pData, _Entry.m_lData.Len(), _Entry.m_lData.Len());
}

// Throws and does not return. The checks in this file depend on that: the code after a failed test
// indexes with the tested value without an else.
void CXR_Model_BSP::Fail(const char* _pFunction, const char* _pMessage)
{
	throw CCException(this, _pFunction, MRTC_LOCATION, _pMessage, 0);
}

void CXR_Model_BSP::Fail(const char* _pFunction, const CStr& _Message)
{
	Fail(_pFunction, _Message.Str());
}

// A negative count, or (with _RecordSize) a size that is not count x record size; with
// _RecordSize negative, a size below count x -_RecordSize (records of varying size).
void CXR_Model_BSP::CheckEntrySize(const CBSP_EntryData& _Entry, int _RecordSize, bool _bAssert)
{
	// The product is taken in 64 bits. A count of 536870912 with 16-byte records needs 8589934592
	// bytes, which would wrap to 0 in 32 bits and match an empty entry.
	const int64 Count = _Entry.m_Count;
	bool bBad = Count < 0;
	// A positive size demands an exact match, a negative one a minimum: -62 with 3 records asks
	// for at least 186 bytes. A size of 0 would check just the sign of the count.
	if (!bBad && _RecordSize > 0)
		bBad = Count * _RecordSize != int64(_Entry.m_Size);
	else if (!bBad && _RecordSize < 0)
		bBad = Count * -int64(_RecordSize) > int64(_Entry.m_Size);
	if (!bBad)
		return;
	if (_bAssert)
		MRTC_AssertReport("!");
	Fail("Read", CStr("Invalid %s entry. (%d records in %d bytes)", _Entry.m_Name.Str(), int(_Entry.m_Count),
		int(_Entry.m_Size)));
}

// count 32-bit values stored as 16-bit; a value past 16 bits fails the load.
void CXR_Model_BSP::ReadIndices16(CBSP_EntryData& _Entry, uint16* _piDest)
{
	// The exact size check means the loop reads neither too little nor too much. The caller must
	// have sized _piDest to the entry's count beforehand.
	CheckEntrySize(_Entry, XW_INDEX32_SIZE, false);
	for (int i = 0; i < _Entry.m_Count; i++)
	{
		uint32 Value = 0;
		_Entry.File()->ReadLE(Value);
		// Rejected instead of cut off, since 65537 would otherwise turn into the plausible index
		// 1.
		if (Value > 0xffff)
		{
			MRTC_AssertReport("!");
			Fail("Read", CStr("Invalid %s entry. (index %d is %u, more than 16 bits)", _Entry.m_Name.Str(), i, Value));
		}
		_piDest[i] = uint16(Value);
	}
}

// Searches on from the current directory position and moves it when the entry is found. An absent
// entry leaves _Entry as it was, so its contents may be used only after a true result. Optional
// lookups wrap this in PushPosition and PopPosition.
bool CXR_Model_BSP::FindEntry(CDataFile* _pDFile, const char* _pName, CBSP_EntryData& _Entry)
{
	if (!_pDFile->GetNext(_pName))
		return false;
	ReadEntryData(_pDFile, _pName, _Entry);
	return true;
}

// For entries the model cannot do without: returning at all means that _Entry is filled. The
// directory position stays on the entry found, so the required entries are searched for in the
// order in which they are asked for.
void CXR_Model_BSP::NeedEntry(CDataFile* _pDFile, const char* _pName, CBSP_EntryData& _Entry, const char* _pMissing)
{
	if (!FindEntry(_pDFile, _pName, _Entry))
		Fail("Read", _pMissing);
}

// ---------------------------------------------------------------------------------
// Create
// ---------------------------------------------------------------------------------
void CXR_Model_BSP::Create(int, CDataFile* _pDFile, int, CXR_PhysicsModel* _pMaster)
{
	MSCOPE(CXR_Model_BSP::Create, XR_BSPMODEL);
	// The lists are read into in place (a list of the same length keeps its storage):
	// whatever the line traces derived from them is stale afterwards, however the load
	// ends.
	TScopeExit Invalidate([this] { Phys_InvalidateCaches(); });
	// The master is set before anything is read, because the sharing steps and CheckReferences ask
	// for it through GetMaster.
	m_spMaster = _pMaster;
	if (!_pDFile)
		Fail("Create", "Datafile expected.");
	CXR_Model_BSP* pMaster = GetMaster();
	if (pMaster)
		m_lspViewInstances = pMaster->m_lspViewInstances;

	// The order matters from here on. Geometry is checked before ShareMediums uses the medium
	// numbers of faces and leaves as indices, and the portals come after the vertex lists because
	// their boxes are computed from them.
	Read_Geometry(_pDFile);
	CheckGeometry();
	if (pMaster)
	{
		ShareSurfaces(pMaster);
		ShareMediums(pMaster);
	}
	Read_SplineBrushes(_pDFile);
	Read_Portals(_pDFile);
	Read_Lighting(_pDFile);
	// Runs while a sub-model's own light-map lists are still empty, since that is how it
	// recognises that the master's lists are to be checked against. The copy below must therefore
	// stay behind it.
	CheckReferences();

	// A sub-model without light maps of its own uses the master's.
	if (pMaster && !m_lLightMapInfo.Len() && !m_lspLMClusters.Len())
	{
		// The infos, the clusters and the texture container are taken over together, because the
		// infos name clusters by index and the clusters carry texture IDs of that container.
		m_lspLMClusters = pMaster->m_lspLMClusters;
		m_spLMTC = pMaster->m_spLMTC;
		m_spLightMapContainer = pMaster->m_spLightMapContainer;
		m_lLightMapInfo = pMaster->m_lLightMapInfo;
	}
	else if (m_lLightMapInfo.Len())
	{
		MSCOPE(m_spLMTC, XR_BSPMODEL);
		if (m_spLMTC)
		{
			// With a ready-made texture container, texture i belongs to cluster i, so the
			// container has to hold its textures in cluster order.
			for (int i = 0; i < m_lspLMClusters.Len(); i++)
				m_lspLMClusters[i]->m_TextureID = m_spLMTC->GetTextureID(i);
		}
		else
		{
			// light-map textures: the clusters drawn from this model's light maps.
			TPtr<CTextureContainer_LMC> spLMC = new CTextureContainer_LMC;
			if (!spLMC)
				throw CCExceptionMemory(this, "LoadXW", MRTC_LOCATION);
			// Without stored compressed textures, a container attached to this model supplies
			// them. It draws on the light maps and clusters read above, so it is created after
			// both are in place.
			spLMC->AttachModel(this);
			m_spLMTC = spLMC.Get();
		}
	}

	// Comes after the master's light maps have been taken over, because the spline faces look up
	// their light-map info in this model's own lists.
	InitTexturesAndSplineBrushes();

	InitializeListPtrs();
	Create_PostRead();
	InitializeListPtrs();
}

// ---------------------------------------------------------------------------------
// Entries 1-10
// ---------------------------------------------------------------------------------
void CXR_Model_BSP::Read_Geometry(CDataFile* _pDFile)
{
	CBSP_EntryData E;
	// The search starts at the directory's current position, and each required entry moves it
	// forward. VERSION is read for its user value alone; its data is not loaded.
	if (!_pDFile->GetNext("VERSION"))
		Fail("Read", "No VERSION entry.");
	const int Version = _pDFile->GetUserData();
	// Older versions pass this test. Records whose layout changed carry a version of their own in
	// their entry, which the readers below evaluate.
	if (Version > XW_BSPMODEL_VERSION)
		Fail("Read", CStr("Invalid XW-version. %.4x should be less or equal to %.4x", Version, int(XW_BSPMODEL_VERSION)));

	{
		MSCOPE(m_lPlanes, XR_BSPMODEL);
		NeedEntry(_pDFile, "PLANES", E, "No PLANES entry.");
		// Planes are the one list here that must not be empty, and their size is tested separately
		// so that an older record layout gets its own message.
		if (E.m_Count <= 0)
			Fail("Read", CStr("Invalid PLANES entry. (%d planes)", int(E.m_Count)));
		if (int64(E.m_Count) * XW_PLANE_SIZE != int64(E.m_Size))
			Fail("Read", "Ouch!, THAT's an old file! (Old plane def.)");
		m_lPlanes.SetLen(E.m_Count);
		for (int i = 0; i < E.m_Count; i++)
		{
			CPlane3Dfp32& P = m_lPlanes[i];
			E.File()->ReadLE(P.n.k[0]);
			E.File()->ReadLE(P.n.k[1]);
			E.File()->ReadLE(P.n.k[2]);
			E.File()->ReadLE(P.d);
		}
	}
	{
		MSCOPE(m_lVertices, XR_BSPMODEL);
		NeedEntry(_pDFile, "VERTICES", E, "No VERTICES entry.");
		CheckEntrySize(E, XW_VERTEX_SIZE, false);
		m_lVertices.SetLen(E.m_Count);
		for (int i = 0; i < E.m_Count; i++)
			for (int k = 0; k < 3; k++)
				E.File()->ReadLE(m_lVertices[i].k[k]);
	}
	{
		// The indices take 32 bits in the file but 16 in memory, so a model can address at most
		// 65536 vertices. The same holds for the face indices below.
		MSCOPE(m_liVertices, XR_BSPMODEL);
		NeedEntry(_pDFile, "VERTEXINDICES", E, "No VERTEXINDICES entry.");
		CheckEntrySize(E, XW_INDEX32_SIZE, false);
		m_liVertices.SetLen(E.m_Count);
		ReadIndices16(E, m_liVertices.GetBasePtr());
	}
	{
		MSCOPE(m_lFaces, XR_BSPMODEL);
		NeedEntry(_pDFile, "FACES", E, "No FACES entry.");
		// The entry's version selects the record size. An unknown version gives 0, which turns
		// into a minimum of one byte per record, so even then the count cannot exceed the entry's
		// size.
		const int RecordSize = (E.m_Version == XW_FACE_VERSION) ? XW_FACE_SIZE
			: (E.m_Version == XW_FACE_VERSION_LEGACY2)             ? XW_FACE_SIZE_LEGACY2
			: (E.m_Version == XW_FACE_VERSION_LEGACY)              ? XW_FACE_SIZE_LEGACY
																   : 0;
		// Another version: the face reader refuses it with its own message.
		CheckEntrySize(E, RecordSize ? RecordSize : -1, E.m_Version == XW_FACE_VERSION);
		// The list is allocated only after the size check, so a damaged count cannot ask for more
		// records than the entry has bytes.
		m_lFaces.SetLen(E.m_Count);
		for (int i = 0; i < E.m_Count; i++)
			m_lFaces[i].CBSP_CoreFace::Read(E.File(), E.m_Version);
	}
	{
		MSCOPE(m_liFaces, XR_BSPMODEL);
		NeedEntry(_pDFile, "FACEINDICES", E, "No FACEINDICES entry.");
		CheckEntrySize(E, XW_INDEX32_SIZE, false);
		m_liFaces.SetLen(E.m_Count);
		ReadIndices16(E, m_liFaces.GetBasePtr());
	}
	{
		MSCOPE(m_lNodes, XR_BSPMODEL);
		NeedEntry(_pDFile, "BSPNODES", E, "No NODES entry.");
		// The same choice as for the faces: the current size, the legacy size, or just the
		// one-byte minimum for a version that the node reader must judge.
		const int RecordSize = (E.m_Version == XW_NODE_VERSION) ? XW_NODE_SIZE
			: (E.m_Version == XW_NODE_VERSION_LEGACY)           ? XW_NODE_SIZE_LEGACY
																: 0;
		CheckEntrySize(E, RecordSize ? RecordSize : -1, E.m_Version == XW_NODE_VERSION);
		m_lNodes.SetLen(E.m_Count);
		for (int i = 0; i < E.m_Count; i++)
			m_lNodes[i].Read(E.File(), E.m_Version);
	}
	{
		MSCOPE(m_lMappings, XR_BSPMODEL);
		NeedEntry(_pDFile, "MAPPINGS", E, "No LEAVES entry.");
		CheckEntrySize(E, XW_MAPPING_SIZE, false);
		m_lMappings.SetLen(E.m_Count);
		for (int i = 0; i < E.m_Count; i++)
			m_lMappings[i].Read(E.File());
	}
	{
		MSCOPE(Surfaces, XR_BSPMODEL);
		NeedEntry(_pDFile, "SURFACES", E, "No SURFACES entry.");
		// Surfaces vary in length, so only a count larger than the number of bytes can be refused
		// here; running past the end is caught by the memory file while reading.
		CheckEntrySize(E, -1, false);
		TList_Vector<TPtr<CXW_Surface>> lspSurfaces;
		CXW_Surface::Read(E.File(), lspSurfaces, E.m_Count);
		m_lspSurfaces = lspSurfaces;
	}
	{
		MSCOPE(m_lMediums, XR_BSPMODEL);
		NeedEntry(_pDFile, "MEDIUMS", E, "No MEDIUMS entry.");
		CheckEntrySize(E, -XW_MEDIUM_MINSIZE, false);
		// Read into a local list first and assigned when complete, so a failure in the middle
		// leaves m_lMediums unchanged.
		TList_Vector<CXR_MediumDesc> lMediums;
		lMediums.SetLen(E.m_Count);
		for (int i = 0; i < E.m_Count; i++)
			lMediums[i].Read(E.File());
		m_lMediums = lMediums;
	}
}

// The tree, faces and their runs, before anything is merged with a master.
void CXR_Model_BSP::CheckGeometry()
{
	// Taken once, as nothing here changes a list. The surface and medium counts are still the
	// model's own, because sharing with the master happens afterwards.
	const int nV = m_lVertices.Len(), nVI = m_liVertices.Len(), nF = m_lFaces.Len(), nFI = m_liFaces.Len();
	const int nN = m_lNodes.Len(), nP = m_lPlanes.Len(), nS = m_lspSurfaces.Len(), nM = m_lMediums.Len();
	const int nMap = m_lMappings.Len();
	// The index lists come first. Once these hold, a run that lies inside m_liVertices or
	// m_liFaces leads to existing vertices or faces, and the later checks only need to test the
	// runs.
	for (int i = 0; i < nVI; i++)
		if (m_liVertices[i] >= nV)
			Fail("Read", CStr("Invalid VERTEXINDICES entry. (index %d is %d, %d vertices)", i, int(m_liVertices[i]), nV));
	for (int i = 0; i < nFI; i++)
		if (m_liFaces[i] >= nF)
			Fail("Read", CStr("Invalid FACEINDICES entry. (index %d is %d, %d faces)", i, int(m_liFaces[i]), nF));
	for (int f = 0; f < nF; f++)
	{
		const CBSP_Face& F = m_lFaces[f];
		// Start and length are added in 64 bits so that a huge start cannot wrap around to a small
		// sum. A run may end exactly at the end of the list.
		if (int64(F.m_iiVertices) + F.m_nVertices > nVI)
			Fail("Read", CStr("Invalid FACES entry. (face %d: vertex run %d+%d, %d vertex indices)", f,
				int(F.m_iiVertices), int(F.m_nVertices), nVI));
		// Faces are drawn and clipped as polygons: fewer than three vertices is none.
		if (F.m_nVertices < 3)
			Fail("Read", CStr("Invalid FACES entry. (face %d: %d vertices, a polygon has at least 3)", f, int(F.m_nVertices)));
		if (F.m_iPlane >= nP)
			Fail("Read", CStr("Invalid FACES entry. (face %d: plane %d, %d planes)", f, int(F.m_iPlane), nP));
		if (F.m_iSurface >= nS)
			Fail("Read", CStr("Invalid FACES entry. (face %d: surface %d, %d surfaces)", f, int(F.m_iSurface), nS));
		if (F.m_iMedium >= nM)
			Fail("Read", CStr("Invalid FACES entry. (face %d: medium %d, %d mediums)", f, int(F.m_iMedium), nM));
		if (F.m_iMapping >= nMap)
			Fail("Read", CStr("Invalid FACES entry. (face %d: mapping %d, %d mappings)", f, int(F.m_iMapping), nMap));
	}
	// Node 0 is not a real node, since a child number of 0 means no child, and the root is node 1.
	// The smallest valid tree therefore has two entries.
	if (nN < 2)
		Fail("Read", CStr("Invalid BSPNODES entry. (%d nodes, no root)", nN));
	// Every node but the root is the child of at most one node, and nothing links to the
	// root or to node 0's slot: what is reached from the root is then a tree.
	TThinArray<uint8> lHasParent;
	lHasParent.SetLen(nN);
	for (int n = 0; n < nN; n++)
		lHasParent[n] = 0;
	for (int n = 1; n < nN; n++)
	{
		const CBSP_Node& N = m_lNodes[n];
		if (N.m_iNodeParent >= nN)
			Fail("Read", CStr("Invalid BSPNODES entry. (node %d: parent %d, %d nodes)", n, int(N.m_iNodeParent), nN));
		// The same record is read as a node or as a leaf: plane and children are checked only for
		// the former, face run and medium only for the latter.
		if (N.IsNode())
		{
			if (N.m_iPlane >= nP)
				Fail("Read", CStr("Invalid BSPNODES entry. (node %d: plane %d, %d planes)", n, int(N.m_iPlane), nP));
			const int lChildren[2] = {N.m_iNodeFront, N.m_iNodeBack};
			for (int iChild : lChildren)
			{
				if (!iChild)
					continue;
				// If nodes 2 and 3 both name node 5, the second one fails here. A loop reachable
				// from the root would need a node with two parents or a link back to node 1, so
				// this test excludes it as well.
				if (iChild >= nN || iChild == 1 || lHasParent[iChild])
					Fail("Read", CStr("Invalid BSPNODES entry. (node %d: child %d, %d nodes)", n, iChild, nN));
				lHasParent[iChild] = 1;
			}
		}
		else
		{
			if (int64(N.m_iiFaces) + N.m_nFaces > nFI)
				Fail("Read", CStr("Invalid BSPNODES entry. (leaf %d: face run %u+%d, %d face indices)", n,
					unsigned(N.m_iiFaces), int(N.m_nFaces), nFI));
			if (N.m_iMedium >= nM)
				Fail("Read", CStr("Invalid BSPNODES entry. (leaf %d: medium %d, %d mediums)", n, int(N.m_iMedium), nM));
		}
	}
	// Must come last: the walk follows child numbers without testing them, and it ends only
	// because no node can be reached twice.
	CheckTreeDepth();
}

// The walks over the tree recurse; a chain deeper than this is no compiled world.
void CXR_Model_BSP::CheckTreeDepth()
{
	enum
	{
		MAXDEPTH = 2048
	};
	// Sixteen bits are enough for the depths, as the limit stops the walk long before they
	// overflow.
	TThinArray<uint16> lDepth;
	lDepth.SetLen(m_lNodes.Len());
	for (int n = 0; n < lDepth.Len(); n++)
		lDepth[n] = 0;
	// Parents come before their children only by accident, so walk down from the root.
	TList_Vector<uint16> liStack;
	// An explicit stack is used so that this check does not itself recurse into a chain that is
	// too deep. The root counts as depth 1.
	liStack.Add(uint16(1));
	lDepth[1] = 1;
	while (liStack.Len())
	{
		const int n = liStack[liStack.Len() - 1];
		liStack.Del(liStack.Len() - 1);
		const CBSP_Node& N = m_lNodes[n];
		if (!N.IsNode())
			continue;
		// The limit applies to nodes that split further: a leaf at depth 2048 is accepted, a
		// splitting node at that depth is not.
		if (lDepth[n] >= MAXDEPTH)
			Fail("Read", CStr("Invalid BSPNODES entry. (tree deeper than %d)", int(MAXDEPTH)));
		const int lChildren[2] = {N.m_iNodeFront, N.m_iNodeBack};
		for (int iChild : lChildren)
			if (iChild)
			{
				// A child is pushed once, because CheckGeometry allows it one parent, so the walk
				// takes at most as many steps as there are nodes.
				lDepth[iChild] = uint16(lDepth[n] + 1);
				liStack.Add(uint16(iChild));
			}
	}
}

// ---------------------------------------------------------------------------------
// Sharing with the master
// ---------------------------------------------------------------------------------
void CXR_Model_BSP::ShareSurfaces(CXR_Model_BSP* _pMaster)
{
	// Surfaces are matched by name, and a match makes this model use the master's object instead
	// of its own. Only the contents of the slots change, not their positions, so the surface
	// numbers stored in faces stay valid.
	for (int s = 0; s < m_lspSurfaces.Len(); s++)
	{
		if (!m_lspSurfaces[s])
			continue;
		for (int m = 0; m < _pMaster->m_lspSurfaces.Len(); m++)
		{
			CXW_Surface* pMasterSurf = _pMaster->m_lspSurfaces[m];
			if (pMasterSurf && pMasterSurf->m_Name == m_lspSurfaces[s]->m_Name)
			{
				// The first master surface of that name wins. A surface without a match stays the
				// model's own.
				m_lspSurfaces[s] = pMasterSurf;
				break;
			}
		}
	}
}

void CXR_Model_BSP::ShareMediums(CXR_Model_BSP* _pMaster)
{
	// This is a reference, so the loop below extends the master's list itself. Entries are only
	// appended, which keeps the medium numbers already used by the master valid.
	TList_Vector<CXR_MediumDesc>& lMaster = _pMaster->m_lMediums;
	TThinArray<uint16> liRemap;
	liRemap.SetLen(m_lMediums.Len());
	for (int i = 0; i < m_lMediums.Len(); i++)
	{
		int iFound = -1;
		// The search also covers mediums added in earlier rounds, so duplicates within this model
		// are merged too. If the model has A and B and the master just B, A is appended as number
		// 1 and the remap becomes 1, 0.
		for (int m = 0; m < lMaster.Len() && iFound < 0; m++)
			if (lMaster[m].Equal(m_lMediums[i]))
				iFound = m;
		if (iFound < 0)
		{
			// Tested before adding, because the new number has to fit the 16-bit remap entry.
			if (lMaster.Len() >= 0xffff)
				Fail("Read", "Too many mediums in the master model.");
			iFound = lMaster.Len();
			lMaster.Add(m_lMediums[i]);
		}
		liRemap[i] = uint16(iFound);
	}
	lMaster.OptimizeMemory();
	// Faces are renumbered exactly once and before the list is replaced; a second pass would remap
	// numbers that already refer to the master's list.
	for (int f = 0; f < m_lFaces.Len(); f++)
		m_lFaces[f].m_iMedium = liRemap[m_lFaces[f].m_iMedium];
	for (int n = 0; n < m_lNodes.Len(); n++)
		if (m_lNodes[n].IsLeaf())
			m_lNodes[n].m_iMedium = liRemap[m_lNodes[n].m_iMedium];
	// From here on the model's medium numbers refer to this merged list, which is also what
	// CheckReferences tests the portal leaves against.
	m_lMediums = lMaster;
}

// ---------------------------------------------------------------------------------
// Entry 11: spline brushes
// ---------------------------------------------------------------------------------
void CXR_Model_BSP::Read_SplineBrushes(CDataFile* _pDFile)
{
	MSCOPE(SplineBrushes, XR_BSPMODEL);
	// The saved position brings the search back to where it stood before, whether or not the model
	// has spline brushes.
	_pDFile->PushPosition();
	if (_pDFile->GetNext("SPLINEBRUSHES"))
	{
		const int Count = _pDFile->GetUserData();
		// The upper limit is checked before the list is sized, so a damaged count cannot cause a
		// huge allocation.
		if (Count < 0 || Count > XW_SPLINEBRUSH_MAXCOUNT || !_pDFile->GetSubDir())
			Fail("Read", "Invalid SPLINEBRUSHES entry.");
		m_lspSplineBrushes.SetLen(Count);
		int nRead = 0;
		while (_pDFile->GetNext("SPLINEBRUSH"))
		{
			if (!_pDFile->GetSubDir())
				Fail("Read", "Invalid SPLINEBRUSH entry.");
			TPtr<CSplineBrush> spBrush = new CSplineBrush;
			if (!spBrush)
				throw CCExceptionMemory(this, "Read", MRTC_LOCATION);
			spBrush->Read(_pDFile);
			m_lspSplineBrushes[nRead] = spBrush;
			nRead++;
			// Leaves the brush's own directory again, so that the next search looks among its
			// siblings and not inside the brush just read.
			_pDFile->GetParent();
		}
		_pDFile->GetParent();
		// If fewer brushes were found than announced, the list is cut to those read, and no empty
		// slot is left for the later loops, which dereference each brush.
		m_lspSplineBrushes.SetLen(nRead);
	}
	_pDFile->PopPosition();
}

// ---------------------------------------------------------------------------------
// Entries 12-18: portal leaves, portals, PVS and fog portals
// ---------------------------------------------------------------------------------
void CXR_Model_BSP::Read_PortalLeaves(CBSP_EntryData& _Entry, bool _bVersioned)
{
	// Versioned records vary in length and have just a minimum, while legacy records have one
	// fixed size that must match exactly.
	CheckEntrySize(_Entry, _bVersioned ? -XW_PORTALLEAF_MINSIZE : XW_PORTALLEAF_SIZE_LEGACY, false);
	m_lPortalLeaves.SetLen(_Entry.m_Count);
	for (int i = 0; i < _Entry.m_Count; i++)
		m_lPortalLeaves[i].Read(_Entry.File(), _bVersioned);
}

void CXR_Model_BSP::Read_Portals(CDataFile* _pDFile)
{
	CBSP_EntryData E;
	{
		MSCOPE(PortalLeaves2, XR_BSPMODEL);
		// The position is restored after each of the optional lookups, so their order in the
		// directory does not matter to the searches that follow.
		_pDFile->PushPosition();
		if (FindEntry(_pDFile, "PORTALLEAVES2", E))
			Read_PortalLeaves(E, true);
		_pDFile->PopPosition();
	}
	// The older entry is consulted only when the newer one is missing or empty, so a world holding
	// both uses PORTALLEAVES2.
	if (!m_lPortalLeaves.Len())
	{
		MSCOPE(PortalLeaves, XR_BSPMODEL);
		_pDFile->PushPosition();
		if (FindEntry(_pDFile, "PORTALLEAVES", E))
			Read_PortalLeaves(E, false);
		_pDFile->PopPosition();
	}

	MSCOPE(Portals, XR_BSPMODEL);
	_pDFile->PushPosition();
	if (FindEntry(_pDFile, "PORTALS", E))
	{
		CheckEntrySize(E, XW_PORTAL_SIZE, false);
		m_lPortals.SetLen(E.m_Count);
		for (int i = 0; i < E.m_Count; i++)
			m_lPortals[i].Read(E.File());

		// Portals are optional, but once they exist their index list is required, because the
		// leaves reach their portals through it.
		NeedEntry(_pDFile, "PORTALINDICES", E, "No PORTALINDICES entry.");
		// These indices are stored with 16 bits, unlike the vertex and face indices, and are read
		// straight into the list.
		CheckEntrySize(E, 2, false);
		m_liPortals.SetLen(E.m_Count);
		for (int i = 0; i < E.m_Count; i++)
			E.File()->ReadLE(m_liPortals[i]);
		// Runs long before CheckReferences and therefore checks the vertex runs itself.
		ComputePortalBounds();

		_pDFile->PushPosition();
		// A PVS of another version is ignored, not refused. m_lPVS then stays empty, and
		// CheckReferences leaves out the test of the leaves' rows.
		if (FindEntry(_pDFile, "PVS", E) && E.m_Version == XW_PVS_VERSION)
		{
			CheckEntrySize(E, 1, false);
			// The compiler stores each leaf's set in (leaves + 7) / 8 bytes; the view
			// reads rows of (leaves >> 3) + 2 bytes, so the copy is padded by one row of
			// zeros and the last leaf's row stays inside it.
			const int Pad = (m_lPortalLeaves.Len() >> 3) + 2;
			// With 100 leaves a stored row has 13 bytes and a read row 14. The last row starts at
			// 99 * 13 = 1287 and is read up to 1301, past the 1300 stored bytes but within the
			// 1314 allocated.
			m_lPVS.SetLen(E.m_Count + Pad);
			if (E.m_Count)
				E.File()->Read(m_lPVS.GetBasePtr(), mint(E.m_Count));
			for (int i = 0; i < Pad; i++)
				m_lPVS[E.m_Count + i] = 0;
		}
		_pDFile->PopPosition();

		// The position was restored after the PVS, so this search starts behind PORTALINDICES
		// whether or not a PVS was found.
		if (FindEntry(_pDFile, "FOGPORTALS", E))
		{
			CheckEntrySize(E, XW_FOGPORTAL_SIZE, false);
			m_lFogPortals.SetLen(E.m_Count);
			for (int i = 0; i < E.m_Count; i++)
			{
				CBSP_FogPortal& FP = m_lFogPortals[i];
				E.File()->ReadLE(FP.m_iVertices);
				E.File()->ReadLE(FP.m_nVertices);
				E.File()->ReadLE(FP.m_iFaces);
				E.File()->ReadLE(FP.m_nFaces);
			}
			// If the faces are missing their list stays empty, and CheckReferences then refuses
			// any fog portal that names some.
			if (FindEntry(_pDFile, "FOGPORTALFACES", E))
			{
				CheckEntrySize(E, XW_FOGPORTALFACE_SIZE, false);
				m_lFogPortalFaces.SetLen(E.m_Count);
				for (int i = 0; i < E.m_Count; i++)
				{
					E.File()->ReadLE(m_lFogPortalFaces[i].m_iiVertices);
					E.File()->ReadLE(m_lFogPortalFaces[i].m_nVertices);
				}
			}
		}
	}
	_pDFile->PopPosition();
}

// Every portal's box over its vertices; a portal without vertices keeps the empty box.
void CXR_Model_BSP::ComputePortalBounds()
{
	const int nVI = m_liVertices.Len();
	for (int p = 0; p < m_lPortals.Len(); p++)
	{
		CBSP_Portal& P = m_lPortals[p];
		if (P.m_iiVertices < 0 || int64(P.m_iiVertices) + P.m_nVertices > nVI)
			Fail("Read", CStr("Invalid PORTALS entry. (portal %d: vertex run %d+%d, %d vertex indices)", p,
				int(P.m_iiVertices), int(P.m_nVertices), nVI));
		// The box starts inside out, so the first vertex replaces both corners. That also makes a
		// portal without vertices recognisable, because its minimum stays above its maximum.
		CBox3Dfp32 Box(CVec3Dfp32(FLT_MAX, FLT_MAX, FLT_MAX), CVec3Dfp32(-FLT_MAX, -FLT_MAX, -FLT_MAX));
		for (int v = 0; v < P.m_nVertices; v++)
		{
			// Only the run needs checking here, since CheckGeometry has already compared the
			// vertex numbers in m_liVertices with the vertex count.
			const CVec3Dfp32& V = m_lVertices[m_liVertices[P.m_iiVertices + v]];
			for (int k = 0; k < 3; k++)
			{
				if (V.k[k] < Box.m_Min.k[k])
					Box.m_Min.k[k] = V.k[k];
				if (V.k[k] > Box.m_Max.k[k])
					Box.m_Max.k[k] = V.k[k];
			}
		}
		P.m_BoundBox = Box;
	}
}

// ---------------------------------------------------------------------------------
// Entries 19-30: lighting
// ---------------------------------------------------------------------------------
void CXR_Model_BSP::Read_Lighting(CDataFile* _pDFile)
{
	CBSP_EntryData E;
	{
		MSCOPE(m_liLightNormals, XR_BSPMODEL);
		// Each lighting entry is optional and is searched for from the same position. Whether an
		// absent list is acceptable is decided by CheckReferences, from the flags of the faces.
		_pDFile->PushPosition();
		if (FindEntry(_pDFile, "LIGHTNORMALINDX", E))
		{
			CheckEntrySize(E, XW_INDEX32_SIZE, false);
			m_liLightNormals.SetLen(E.m_Count);
			ReadIndices16(E, m_liLightNormals.GetBasePtr());
		}
		_pDFile->PopPosition();
	}
	{
		MSCOPE(LightMapInfo, XR_BSPMODEL);
		_pDFile->PushPosition();
		if (FindEntry(_pDFile, "LIGHTMAPINFO", E))
		{
			CheckEntrySize(E, XW_LIGHTMAPINFO_SIZE_LEGACY, false);
			TList_Vector<CBSP_LightMapInfo> lInfo;
			lInfo.SetLen(E.m_Count);
			for (int i = 0; i < E.m_Count; i++)
				lInfo[i].Read(E.File(), XW_LIGHTMAPINFO_VERSION_LEGACY);
			m_lLightMapInfo = lInfo;
		}
		_pDFile->PopPosition();
		_pDFile->PushPosition();
		// Read after the older entry and assigned over it, so the newer infos win where a world
		// has both.
		if (FindEntry(_pDFile, "LIGHTMAPINFO2", E))
		{
			// The flag adds an assertion report to the exception, as it does for current-version
			// faces and nodes. Legacy layouts fail with the exception alone.
			CheckEntrySize(E, XW_LIGHTMAPINFO_SIZE, true);
			TList_Vector<CBSP_LightMapInfo> lInfo;
			lInfo.SetLen(E.m_Count);
			for (int i = 0; i < E.m_Count; i++)
				lInfo[i].Read(E.File(), XW_LIGHTMAPINFO_VERSION);
			m_lLightMapInfo = lInfo;
		}
		_pDFile->PopPosition();
	}
	// Images and clusters mean nothing without infos to name them, so they are not even searched
	// for. With infos present, a light-map source and the clusters become required.
	if (m_lLightMapInfo.Len())
		Read_LightMaps(_pDFile);
	{
		MSCOPE(LightVolumes, XR_BSPMODEL);
		_pDFile->PushPosition();
		if (FindEntry(_pDFile, "LIGHTVOLUMEINFO", E))
		{
			CheckEntrySize(E, XW_LIGHTVOLUMEINFO_SIZE, false);
			m_lLightVolumeInfo.SetLen(E.m_Count);
			for (int i = 0; i < E.m_Count; i++)
				m_lLightVolumeInfo[i].Read(E.File());
		}
		_pDFile->PopPosition();
		_pDFile->PushPosition();
		if (FindEntry(_pDFile, "LIGHTVOLUMES", E))
		{
			// Raw points have a fixed 8 bytes. For the other versions a minimum of one byte per
			// point is asked for, and the point reader decodes them by version.
			const bool bRaw = E.m_Version == XW_LIGHTGRIDPOINT_VERSION_RAW;
			CheckEntrySize(E, bRaw ? XW_LIGHTGRIDPOINT_SIZE : -1, false);
			m_lLightVolume.SetLen(E.m_Count);
			for (int i = 0; i < E.m_Count; i++)
				m_lLightVolume[i].Read(E.File(), E.m_Version);
		}
		_pDFile->PopPosition();
	}
	{
		MSCOPE(LightOcttree, XR_BSPMODEL);
		m_spLightOcttree = CBSP_LightOcttree::FindAndRead(_pDFile);
	}
	{
		MSCOPE(LightVertices, XR_BSPMODEL);
		_pDFile->PushPosition();
		if (FindEntry(_pDFile, "LIGHTVERTINFO", E))
		{
			CheckEntrySize(E, XW_LIGHTVERTINFO_SIZE, false);
			m_lLightVerticesInfo.SetLen(E.m_Count);
			for (int i = 0; i < E.m_Count; i++)
			{
				CBSP_LightVerticesInfo& Info = m_lLightVerticesInfo[i];
				E.File()->ReadLE(Info.m_iLight);
				E.File()->ReadLE(Info.m_iLightVertices);
				E.File()->ReadLE(Info.m_lCarried[0]);
				E.File()->ReadLE(Info.m_lCarried[1]);
			}
			// Required once there are infos, because those point into this colour list.
			NeedEntry(_pDFile, "LIGHTVERTICES", E, "No LIGHTVERTICES entry.");
			CheckEntrySize(E, XW_LIGHTVERTEX_SIZE, false);
			m_lLightVertices.SetLen(E.m_Count);
			for (int i = 0; i < E.m_Count; i++)
			{
				// Read as one 32-bit number so that the byte order is settled by ReadLE and does
				// not depend on how CPixel32 is laid out.
				uint32 Color = 0;
				E.File()->ReadLE(Color);
				m_lLightVertices[i] = CPixel32(Color);
			}
		}
		_pDFile->PopPosition();
	}
}

// Entries 22-25, only with light-map infos.
void CXR_Model_BSP::Read_LightMaps(CDataFile* _pDFile)
{
	MSCOPE(LightMaps, XR_BSPMODEL);
	CBSP_EntryData E;
	_pDFile->PushPosition();
	// Three storage forms are tried from newest to oldest, and the first one found is used: a
	// ready texture container, a packed light-map container, then single images. Which member gets
	// filled later tells Create how to assign textures.
	if (_pDFile->GetNext("LIGHTMAPS3"))
	{
		if (!_pDFile->GetSubDir())
			Fail("Create", "Invalid LIGHTMAPS3 entry.");
		TPtr<CTextureContainer_VirtualXTC> spTC = new CTextureContainer_VirtualXTC;
		if (!spTC)
			throw CCExceptionMemory(this, "Read", MRTC_LOCATION);
		spTC->Create(_pDFile, 4);
		// Setting m_spLMTC here is what makes Create hand out texture IDs instead of building its
		// own container.
		m_spLMTC = spTC.Get();
		_pDFile->GetParent();
	}
	_pDFile->PopPosition();
	bool bLightMaps = m_spLMTC != nullptr;
	if (!bLightMaps)
	{
		_pDFile->PushPosition();
		if (FindEntry(_pDFile, "LIGHTMAPS2", E))
		{
			TPtr<CBSP_LightMapContainer> spLMC = new CBSP_LightMapContainer;
			if (!spLMC)
				throw CCExceptionMemory(this, "Read", MRTC_LOCATION);
			spLMC->Read(E.File());
			m_spLightMapContainer = spLMC;
			bLightMaps = true;
		}
		_pDFile->PopPosition();
	}
	if (!bLightMaps)
	{
		// The last form left, and therefore required. The position is not restored after it,
		// unlike after the two optional forms.
		NeedEntry(_pDFile, "LIGHTMAPS", E, "No LIGHTMAPS entry.");
		CheckEntrySize(E, -1, false);
		TList_Vector<TPtr<CImage>> lspImages;
		int Format = 0;
		for (int i = 0; i < E.m_Count; i++)
		{
			TPtr<CImage> spImage = new CImage;
			if (!spImage)
				throw CCExceptionMemory(this, "Read", MRTC_LOCATION);
			spImage->Read(E.File(), 4, nullptr);
			TPtr<CImage> spConverted = spImage->Convert(16, 1);
			// The converted images are expected to share one format, as a single value, that of
			// the last image, is given to the container. Without images it stays 0.
			Format = spConverted->GetFormat();
			lspImages.Add(spConverted);
		}
		TPtr<CBSP_LightMapContainer> spLMC = new CBSP_LightMapContainer;
		if (!spLMC)
			throw CCExceptionMemory(this, "Read", MRTC_LOCATION);
		spLMC->Create(lspImages, Format);
		m_spLightMapContainer = spLMC;
	}

	_pDFile->PushPosition();
	// The clusters are needed whichever form the images came in, since the infos refer to clusters
	// and not to images.
	if (!FindEntry(_pDFile, "LIGHTMAPCLUSTERS2", E))
		Fail("Create", "LIGHTMAPCLUSTERS2 entry not found. Drop XW into Zdk to update file format.");
	// Clusters hold a varying number of elements, so 20 bytes per record is only a lower limit: 3
	// clusters need at least 60 bytes.
	CheckEntrySize(E, -XW_LMCLUSTER_MINSIZE, false);
	m_lspLMClusters.SetLen(E.m_Count);
	for (int i = 0; i < E.m_Count; i++)
	{
		TPtr<CXW_LMCluster_Ext> spCluster = new CXW_LMCluster_Ext;
		if (!spCluster)
			throw CCExceptionMemory(this, "Read", MRTC_LOCATION);
		spCluster->Read(E.File());
		m_lspLMClusters[i] = spCluster;
	}
	_pDFile->PopPosition();
}

// ---------------------------------------------------------------------------------
// Cross-references of the entries after the tree
// ---------------------------------------------------------------------------------
void CXR_Model_BSP::CheckReferences()
{
	const int nV = m_lVertices.Len(), nVI = m_liVertices.Len(), nN = m_lNodes.Len(), nP = m_lPlanes.Len();
	const int nPL = m_lPortalLeaves.Len(), nPortals = m_lPortals.Len(), nPI = m_liPortals.Len();
	const int nFP = m_lFogPortals.Len(), nFPF = m_lFogPortalFaces.Len();
	// A sub-model without light maps of its own draws its faces with the master's (the
	// world compiler gathers every model's light maps into the world model).
	const CXR_Model_BSP* pMaster = GetMaster();
	// The same condition as in Create, where the master's lists are copied afterwards. The two
	// must be changed together, or the faces would be checked against lists other than those they
	// use.
	const bool bMasterLightMaps = pMaster && !m_lLightMapInfo.Len() && !m_lspLMClusters.Len();
	// A reference and not a copy, so that the spline faces at the end can be checked against
	// whichever list applies.
	const TList_Vector<CBSP_LightMapInfo>& lLightMapInfo = bMasterLightMaps ? pMaster->m_lLightMapInfo : m_lLightMapInfo;
	const int nLMI = lLightMapInfo.Len(), nLVI = m_lLightVerticesInfo.Len(), nLN = m_liLightNormals.Len();
	const int nClusters = bMasterLightMaps ? pMaster->m_lspLMClusters.Len() : m_lspLMClusters.Len();
	const int nLightVertices = m_lLightVertices.Len();

	for (int n = 1; n < nN; n++)
	{
		const CBSP_Node& N = m_lNodes[n];
		// Only a leaf that has both flags owns a portal leaf; on other nodes m_iPortalLeaf is not
		// checked and must not be used as an index.
		if ((N.m_Flags & (XW_NODE_LEAF | XW_NODE_STRUCTURE)) == (XW_NODE_LEAF | XW_NODE_STRUCTURE) &&
			N.m_iPortalLeaf >= nPL)
			Fail("Read", CStr("Invalid BSPNODES entry. (node %d: portal leaf %d, %d portal leaves)", n,
				int(N.m_iPortalLeaf), nPL));
	}
	// The same row length as the padding in Read_Portals: 100 leaves give 14 bytes.
	const int PVSRow = (nPL >> 3) + 2;
	for (int i = 0; i < nPL; i++)
	{
		const CBSP_PortalLeaf& PL = m_lPortalLeaves[i];
		// After this test and the one on m_liPortals below, the walk over the leaves' portals can
		// index without further checks.
		if (int(PL.m_iiPortals) + PL.m_nPortals > nPI)
			Fail("Read", CStr("Invalid PORTALLEAVES entry. (leaf %d: portal run %d+%d, %d portal indices)", i,
				int(PL.m_iiPortals), int(PL.m_nPortals), nPI));
		if (PL.m_iMedium < 0 || PL.m_iMedium >= m_lMediums.Len())
			Fail("Read", CStr("Invalid PORTALLEAVES entry. (leaf %d: medium %d, %d mediums)", i, int(PL.m_iMedium),
				m_lMediums.Len()));
		if (m_lPVS.Len() && (PL.m_iPVS < 0 || int64(PL.m_iPVS) + PVSRow > m_lPVS.Len()))
			Fail("Read", CStr("Invalid PVS entry. (leaf %d: row at %d, %d bytes)", i, int(PL.m_iPVS), m_lPVS.Len()));
		// Number 0 means no light volume, so it passes even when the list is empty.
		if (PL.m_iLightVolume && PL.m_iLightVolume >= m_lLightVolumeInfo.Len())
			Fail("Read", CStr("Invalid PORTALLEAVES entry. (leaf %d: light volume %d, %d light volumes)", i,
				int(PL.m_iLightVolume), m_lLightVolumeInfo.Len()));
	}
	for (int i = 0; i < nPI; i++)
		if (m_liPortals[i] >= nPortals)
			Fail("Read", CStr("Invalid PORTALINDICES entry. (index %d is %d, %d portals)", i, int(m_liPortals[i]),
				nPortals));
	// The view walks from a structure leaf through its portal leaf's portals to the
	// node on their other side: each of them must link that leaf's node, and a portal
	// leaf belongs to one structure leaf (it records that node).
	TThinArray<int32> liLeafNode;
	// Node 0 is no real node, so 0 can mark a portal leaf that has not been claimed yet.
	liLeafNode.SetLen(nPL);
	for (int i = 0; i < nPL; i++)
		liLeafNode[i] = 0;
	for (int n = 1; n < nN; n++)
	{
		const CBSP_Node& N = m_lNodes[n];
		if ((N.m_Flags & (XW_NODE_LEAF | XW_NODE_STRUCTURE)) != (XW_NODE_LEAF | XW_NODE_STRUCTURE))
			continue;
		// The index was tested in the first loop over the nodes, so it can be used directly here.
		// If nodes 4 and 9 both name portal leaf 2, node 9 fails and the message names node 4.
		if (liLeafNode[N.m_iPortalLeaf])
			Fail("Read", CStr("Invalid BSPNODES entry. (node %d: portal leaf %d is node %d's already)", n, int(N.m_iPortalLeaf),
				int(liLeafNode[N.m_iPortalLeaf])));
		liLeafNode[N.m_iPortalLeaf] = n;
		const CBSP_PortalLeaf& PL = m_lPortalLeaves[N.m_iPortalLeaf];
		for (int k = 0; k < PL.m_nPortals; k++)
		{
			const int iPortal = m_liPortals[PL.m_iiPortals + k];
			const CBSP_Portal& P = m_lPortals[iPortal];
			// It is enough that one side of the portal is this node; which side it is tells the
			// walk where the portal leads.
			if (P.m_iNodeFront != n && P.m_iNodeBack != n)
				Fail("Read", CStr("Invalid PORTALS entry. (portal %d of leaf %d links nodes %d and %d, not the leaf's node %d)",
					iPortal, int(N.m_iPortalLeaf), int(P.m_iNodeFront), int(P.m_iNodeBack), n));
		}
	}
	for (int p = 0; p < nPortals; p++)
	{
		const CBSP_Portal& P = m_lPortals[p];
		// As with light volumes, fog portal 0 means none. The node numbers only have to exist
		// here; that they fit the leaves using the portal was tested above.
		if (P.m_iPlane >= nP || P.m_iNodeFront >= nN || P.m_iNodeBack >= nN || (P.m_iFogPortal && P.m_iFogPortal >= nFP))
			Fail("Read", CStr("Invalid PORTALS entry. (portal %d: plane %d, nodes %d, %d, fog portal %d)", p,
				int(P.m_iPlane), int(P.m_iNodeFront), int(P.m_iNodeBack), int(P.m_iFogPortal)));
	}
	for (int i = 0; i < nFP; i++)
	{
		const CBSP_FogPortal& FP = m_lFogPortals[i];
		// These fields are signed, so each start and length is tested for being negative before
		// the sums are compared; a negative length could otherwise hide a start that is too large.
		if (FP.m_iVertices < 0 || FP.m_nVertices < 0 || int64(FP.m_iVertices) + FP.m_nVertices > nV || FP.m_iFaces < 0 ||
			FP.m_nFaces < 0 || int64(FP.m_iFaces) + FP.m_nFaces > nFPF)
			Fail("Read", CStr("Invalid FOGPORTALS entry. (fog portal %d: vertices %d+%d, faces %d+%d)", i,
				int(FP.m_iVertices), int(FP.m_nVertices), int(FP.m_iFaces), int(FP.m_nFaces)));
	}
	for (int i = 0; i < nFPF; i++)
	{
		const CBSP_FogPortalFace& FPF = m_lFogPortalFaces[i];
		if (int64(FPF.m_iiVertices) + FPF.m_nVertices > nVI)
			Fail("Read", CStr("Invalid FOGPORTALFACES entry. (face %d: vertex run %u+%u, %d vertex indices)", i,
				unsigned(FPF.m_iiVertices), unsigned(FPF.m_nVertices), nVI));
		// A face is drawn as one primitive whose 16-bit header holds its count + 2 in the
		// high byte.
		if (FPF.m_nVertices > 253)
			Fail("Read", CStr("Invalid FOGPORTALFACES entry. (face %d: %u vertices, at most 253)", i, unsigned(FPF.m_nVertices)));
	}
	// A fog portal is drawn from its own vertices only (a 16-bit count of them): every
	// vertex its faces name must lie in that run. Each has faces of its own, so the
	// runs together hold no more than the faces there are.
	int64 nFogFacesNamed = 0;
	// Summed in 64 bits. The total also bounds the nested loop below: it visits at most nFPF faces
	// of up to 253 vertices each, however many fog portals there are.
	for (int i = 0; i < nFP; i++)
		nFogFacesNamed += m_lFogPortals[i].m_nFaces;
	if (nFogFacesNamed > nFPF)
		Fail("Read", CStr("Invalid FOGPORTALS entry. (the fog portals name %d faces, %d fog-portal faces)",
			int(std::min<int64>(nFogFacesNamed, 0x7fffffff)), nFPF));
	for (int i = 0; i < nFP; i++)
	{
		const CBSP_FogPortal& FP = m_lFogPortals[i];
		if (FP.m_nVertices > 0xffff)
			Fail("Read", CStr("Invalid FOGPORTALS entry. (fog portal %d: %d vertices, at most 65535)", i, int(FP.m_nVertices)));
		for (int f = 0; f < FP.m_nFaces; f++)
		{
			// Both the face run and each face's vertex run were checked in the loops above, which
			// is why neither is tested again here.
			const CBSP_FogPortalFace& FPF = m_lFogPortalFaces[FP.m_iFaces + f];
			for (uint32 v = 0; v < FPF.m_nVertices; v++)
			{
				const int iV = m_liVertices[int(FPF.m_iiVertices + v)];
				// The run is half-open: a portal with vertices 100+4 accepts vertices 100 to 103.
				if (iV < FP.m_iVertices || iV >= FP.m_iVertices + FP.m_nVertices)
					Fail("Read", CStr("Invalid FOGPORTALFACES entry. (face %d of fog portal %d: vertex %d outside the portal's %d+%d)",
						FP.m_iFaces + f, i, iV, int(FP.m_iVertices), int(FP.m_nVertices)));
			}
		}
	}
	for (int f = 0; f < m_lFaces.Len(); f++)
	{
		const CBSP_Face& F = m_lFaces[f];
		// The flags decide which list m_iLightInfo points into, light-map infos or light-vertex
		// infos. A face with neither flag is not tested, so its value must not be used as an
		// index.
		if ((F.m_Flags & XW_FACE_LIGHTMAP) && int(F.m_iLightInfo) + F.m_nLightInfo > nLMI)
			Fail("Read", CStr("Invalid FACES entry. (face %d: light-map infos %d+%d, %d infos)", f, int(F.m_iLightInfo),
				int(F.m_nLightInfo), nLMI));
		if ((F.m_Flags & XW_FACE_LIGHTVERTICES) && int(F.m_iLightInfo) + F.m_nLightInfo > nLVI)
			Fail("Read", CStr("Invalid FACES entry. (face %d: light-vertex infos %d+%d, %d infos)", f,
				int(F.m_iLightInfo), int(F.m_nLightInfo), nLVI));
		// There is one normal per vertex of the face, so the length of the run is the vertex count
		// and is not stored separately.
		if ((F.m_Flags & XW_FACE_LIGHTNORMALS) && int(F.m_iiLightNormals) + F.m_nVertices > nLN)
			Fail("Read", CStr("Invalid FACES entry. (face %d: light normals %d+%d, %d light normals)", f,
				int(F.m_iiLightNormals), int(F.m_nVertices), nLN));
	}
	// The master's own lists were checked when it was read.
	for (int i = 0; i < (bMasterLightMaps ? 0 : nLMI); i++)
		if (m_lLightMapInfo[i].m_iCluster >= nClusters)
			Fail("Read", CStr("Invalid LIGHTMAPINFO entry. (info %d: cluster %d, %d clusters)", i,
				int(m_lLightMapInfo[i].m_iCluster), nClusters));
	for (int c = 0; c < (bMasterLightMaps ? 0 : nClusters); c++)
	{
		const CXW_LMCluster_Ext& C = *m_lspLMClusters[c];
		// Each element names a run of light-map infos, so the infos point to clusters and the
		// clusters point back; both directions are checked.
		for (int e = 0; e < C.m_lElements.Len(); e++)
			if (int(C.m_lElements[e].m_iLightMapInfo) + C.m_lElements[e].m_nLightMaps > nLMI)
				Fail("Read", CStr("Invalid LIGHTMAPCLUSTERS2 entry. (cluster %d element %d: infos %d+%d, %d infos)", c, e,
					int(C.m_lElements[e].m_iLightMapInfo), int(C.m_lElements[e].m_nLightMaps), nLMI));
	}
	for (int i = 0; i < nLVI; i++)
	{
		const CBSP_LightVerticesInfo& Info = m_lLightVerticesInfo[i];
		// A start equal to the number of colours is allowed, as an info without colours may stand
		// at the end of the list. The length is not known here, only the start.
		if (Info.m_iLightVertices < 0 || Info.m_iLightVertices > nLightVertices)
			Fail("Read", CStr("Invalid LIGHTVERTINFO entry. (info %d: first colour %d, %d colours)", i,
				int(Info.m_iLightVertices), nLightVertices));
	}
	for (int i = 0; i < m_lLightVolumeInfo.Len(); i++)
	{
		const CBSP_LightVolumeInfo& Info = m_lLightVolumeInfo[i];
		// The point count is derived from the volume's own dimensions by GetNumPoints, so this
		// compares the computed need with the points actually read.
		if (int64(Info.m_iFirstPoint) + Info.GetNumPoints() > m_lLightVolume.Len())
			Fail("Read", CStr("Invalid LIGHTVOLUMEINFO entry. (volume %d: points %u+%d, %d points)", i,
				unsigned(Info.m_iFirstPoint), Info.GetNumPoints(), m_lLightVolume.Len()));
	}
	for (int b = 0; b < m_lspSplineBrushes.Len(); b++)
	{
		const CSplineBrush& SB = *m_lspSplineBrushes[b];
		for (int f = 0; f < SB.m_lFaces.Len(); f++)
		{
			const CSplineBrush_Face& F = SB.m_lFaces[f];
			if (int64(F.m_iSurface) >= m_lspSurfaces.Len())
				Fail("Read", CStr("Invalid SPLINEBRUSH entry. (brush %d face %d: surface %u, %d surfaces)", b, f,
					unsigned(F.m_iSurface), m_lspSurfaces.Len()));
			// The order of the two tests matters: the info's number must be known to be valid
			// before its cluster is looked up. The cluster is tested through the chosen list,
			// which may be the master's.
			if ((F.m_Flags & SPLINEBRUSH_FACE_LIGHTMAPPED) &&
				(F.m_iLightMapInfo >= nLMI || lLightMapInfo[F.m_iLightMapInfo].m_iCluster >= nClusters))
				Fail("Read", CStr("Invalid SPLINEBRUSH entry. (brush %d face %d: light-map info %d, %d infos)", b, f,
					int(F.m_iLightMapInfo), nLMI));
		}
	}
}

// ---------------------------------------------------------------------------------
// Textures and spline brushes
// ---------------------------------------------------------------------------------
void CXR_Model_BSP::InitTexturesAndSplineBrushes()
{
	{
		MSCOPE(InitTextures, XR_BSPMODEL);
		// Tested before the first surface asks for its textures, so a missing context gives a
		// clear message.
		if (!MRTC_GetObjectManager()->GetRegisteredObject("SYSTEM.TEXTURECONTEXT"))
			Fail("Read", "No texture-context available.");
		for (int s = 0; s < m_lspSurfaces.Len(); s++)
			if (m_lspSurfaces[s])
				m_lspSurfaces[s]->InitTextures(false);
	}
	MSCOPE(SplineBrushinit, XR_BSPMODEL);
	for (int b = 0; b < m_lspSplineBrushes.Len(); b++)
	{
		CSplineBrush& SB = *m_lspSplineBrushes[b];
		for (int f = 0; f < SB.m_lFaces.Len(); f++)
		{
			CSplineBrush_Face& F = SB.m_lFaces[f];
			// Surfaces have been exchanged for the master's by now, so the bare pointer kept in
			// the face refers to the object in use. It stays valid only as long as m_lspSurfaces
			// holds that surface.
			CXW_Surface* pSurf = m_lspSurfaces[F.m_iSurface];
			F.m_pSurface = pSurf;
			// The stored mapping counts texels and is scaled to texture units: on a surface 256
			// wide, 128 texels become 0.5. This must be done once per load, as a second call would
			// scale again.
			const CVec3Dfp32 Dim = pSurf ? pSurf->GetTextureMappingReferenceDimensions() : CVec3Dfp32(0, 0, 0);
			// A surface without a texture size leaves the mapping in texels.
			if (Dim.k[0] > 0 && Dim.k[1] > 0)
				F.ScaleMapping(1.0f / Dim.k[0], 1.0f / Dim.k[1]);
			if (F.m_Flags & SPLINEBRUSH_FACE_LIGHTMAPPED)
			{
				// Both indices were checked by CheckReferences. For a sub-model using the master's
				// light maps, the lists were copied just before this method was called.
				const CBSP_LightMapInfo& LMI = m_lLightMapInfo[F.m_iLightMapInfo];
				const CXW_LMCluster_Ext& C = *m_lspLMClusters[LMI.m_iCluster];
				// CheckReferences does not look at a cluster's size, so it is tested here, before
				// the divisions below.
				if (C.m_Width <= 0 || C.m_Height <= 0)
					Fail("Read", CStr("Invalid LIGHTMAPCLUSTERS2 entry. (cluster %d of %d x %d texels)", int(LMI.m_iCluster),
						int(C.m_Width), int(C.m_Height)));
				const fp32 W = fp32(C.m_Width), H = fp32(C.m_Height);
				const fp32 w = LMI.m_lCarried[0], h = LMI.m_lCarried[1];
				// Scale and offset of the light map inside its cluster. With w = 16, W = 256 and
				// m_PosX = 10, the scale is 31 / 256 = 0.121 and the offset 20.5 / 256 = 0.080.
				F.m_LMMapping[0] = (2.0f * w - 1.0f) / W;
				F.m_LMMapping[1] = (2.0f * h - 1.0f) / H;
				F.m_LMMapping[2] = (2.0f * LMI.m_PosX + 0.5f) / W;
				F.m_LMMapping[3] = (2.0f * LMI.m_PosY + 0.5f) / H;
			}
		}
		// Called after the loop, when all faces of the brush have their surface, scaled mapping
		// and light-map mapping.
		SB.Update(true);
	}
}
