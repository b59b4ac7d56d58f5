// CXR_BSP_Model::Write and CXR_BSP_Model::Read: one BSP model as the directory of
// entries of a world file (XWBSPModel.h). The run-time model (CXR_Model_BSP::Create)
// reads the same entries; this writer defines them.
//
// Entries, in the order written: VERSION, PLANES, VERTICES, VERTEXINDICES, FACES,
// FACEINDICES, EDGEINDICES, EDGES, EDGEFACES, BSPNODES, MAPPINGS, SURFACES, MEDIUMS,
// SPLINEBRUSHES, PORTALLEAVES2, PORTALS, PORTALINDICES, PVS, FOGPORTALS,
// FOGPORTALFACES, LIGHTRENDERPOS, LIGHTNORMALINDX, LIGHTMAPINFO2, LIGHTMAPS2,
// LIGHTMAPS3, LIGHTMAPCLUSTERS2, LIGHTVOLUMEINFO, LIGHTVOLUMES, the light octree,
// LIGHTVERTINFO, LIGHTVERTICES, BUMPDIRECTIONS. The lists that are empty are left out
// (VERSION to MEDIUMS and LIGHTRENDERPOS always stand).
//
// The reader takes every entry's data into memory and decodes it from there, so a
// record can never run into the next entry: a short entry raises the memory file's
// read error. Sizes are checked against count x record size before anything is
// allocated, and the cross-references of the whole model are checked at the end.
#include "XWBSPModel.h"

#include "MDataFile.h"
#include "MFile.h"
#include "MRTC_Exception.h"
#include "Raster/MTextureContainer_Plain.h"

namespace
{
// Version words and limits shared by the writer and the reader. The writer puts the record
// versions into the user words of its entries, and the reader compares the words it finds with
// them, so a change of a record's layout needs both sides changed together.
enum
{
	// Stored in the first user word of VERSION, which carries no data. The reader refuses a
	// greater number and accepts an equal or smaller one.
	XW_BSPMODEL_RECORDVERSION = 0x0122,
	XW_PVS_RECORDVERSION = 0x0200,
	XW_LIGHTVOLUMES_RECORDVERSION = 0x0100,
	XW_LIGHTMAP_CONTAINERFORMAT = IMAGE_FORMAT_RGB24, // the light maps as stored in LIGHTMAPS2
	XW_LIGHTMAP_CLUSTERFORMAT = IMAGE_FORMAT_RGB32,   // the cluster textures of LIGHTMAPS3
	XW_LIGHTMAP_WORKFORMAT = IMAGE_FORMAT_RGB_FLOAT,  // the light maps as the compiler holds them
	// Counted in nodes from the root, which has depth 1. A split node at depth 2048 is refused,
	// while a leaf may still stand there.
	XW_BSP_MAXTREEDEPTH = 2048,                       // deeper chains are no compiled tree
	// Bounds both the count stated in SPLINEBRUSHES and the number of SPLINEBRUSH entries really
	// found, since the two are not compared with each other.
	XW_SPLINEBRUSH_MAXCOUNT = 0xFFFF,
};

// One entry of the directory being read: its name, user words, size and its data
// behind a memory file.
class CXW_EntryData
{
public:
	// Kept for the message of CheckSize, which has no other way to tell which entry was bad.
	CStr m_Name;
	// The first user word as the writer gave it to EndEntry. For entries with records it is their
	// number, but LIGHTRENDERPOS stores 0 there, so that entry is read by its size instead.
	int32 m_Count = 0;
	// The second user word. It holds a record version for FACES, BSPNODES, PVS and LIGHTVOLUMES,
	// and the length of the container's data for LIGHTMAPS2, so it must not be taken for a version
	// in general.
	int32 m_Version = 0;
	int32 m_Size = 0;
	TList_Vector<uint8> m_lData;
	TPtr<CCFile> m_spFile;

	CCFile* File() { return m_spFile; }
};

// The current entry of the data file, taken into memory.
void TakeEntry(CDataFile* _pDFile, const char* _pName, CXW_EntryData& _Entry)
{
	_Entry.m_Name = _pName;
	_Entry.m_Count = _pDFile->GetUserData();
	_Entry.m_Version = _pDFile->GetUserData2();
	_Entry.m_Size = _pDFile->GetEntrySize();
	// The data must be in m_lData before the memory file is opened, because the pointer handed to
	// Open is taken from that list.
	_Entry.m_lData = _pDFile->ReadEntry();
	// A new file object is made for every entry taken, so one CXW_EntryData can serve a whole run
	// of entries and each starts reading at its own first byte.
	_Entry.m_spFile = new CCFile;
	if (!_Entry.m_spFile)
		ThrowMemError_static("CXR_BSP_Model::Read");
	// An entry without data still needs an address for Open. The static byte gives one, with
	// length 0, so the byte itself is not part of the readable data.
	static uint8 s_Empty = 0;
	uint8* pData = _Entry.m_lData.Len() ? _Entry.m_lData.GetBasePtr() : &s_Empty;
	_Entry.m_spFile->Open(pData, _Entry.m_lData.Len(), _Entry.m_lData.Len());
}

// Steps forward to the entry and takes it; false when the directory has none.
bool FindEntry(CDataFile* _pDFile, const char* _pName, CXW_EntryData& _Entry)
{
	// On failure _Entry is left as it was and still describes the entry taken before, so callers
	// must use it only after a true result.
	if (!_pDFile->GetNext(_pName))
		return false;
	TakeEntry(_pDFile, _pName, _Entry);
	return true;
}

// Runs _Read with the data file's position kept: it is restored afterwards, also when
// _Read throws, so the entries _Read looks for may stand anywhere after it.
template <class TRead>
void WithPositionKept(CDataFile* _pDFile, TRead&& _Read)
{
	// Positions are pushed and popped in pairs, so calls may be nested: Read_Portals looks up PVS
	// with FindOptional while its own position is already kept.
	_pDFile->PushPosition();
	try
	{
		_Read();
	}
	catch (...)
	{
		// The position is taken back before the error travels on, so a caller that catches it
		// finds the data file where it stood before the call.
		_pDFile->PopPosition();
		throw;
	}
	_pDFile->PopPosition();
}

// FindEntry with the position kept: optional entries may stand anywhere.
bool FindOptional(CDataFile* _pDFile, const char* _pName, CXW_EntryData& _Entry)
{
	bool bFound = false;
	// The search still runs forward, starting from the kept position. An entry that stands before
	// that position is therefore not found.
	WithPositionKept(_pDFile, [&] { bFound = FindEntry(_pDFile, _pName, _Entry); });
	return bFound;
}

// Used by the free helpers and by Read_CheckReferences, so that their errors all carry the name of
// the reader. Being noreturn, it can end a check without a return after it.
[[noreturn]] void Fail(const CStr& _Message)
{
	ThrowError_static("CXR_BSP_Model::Read", _Message.Str());
}

// A negative count, or a size other than count x _RecordSize; with _RecordSize
// negative, a size below count x -_RecordSize (records of varying size).
void CheckSize(const CXW_EntryData& _Entry, int _RecordSize)
{
	// The product is taken in 64 bits. A count of 0x10000000 with records of 16 bytes is 2^32,
	// which would wrap to 0 in 32 bits and match an empty entry.
	const int64 Count = _Entry.m_Count;
	// With records of 16 bytes a count of 3 needs exactly 48 bytes. With _RecordSize -4 a count of
	// 10 passes at 40 bytes or more, which bounds the count by the size although the record
	// lengths are not known yet.
	bool bBad = Count < 0;
	if (!bBad && _RecordSize > 0)
		bBad = Count * _RecordSize != int64(_Entry.m_Size);
	else if (!bBad && _RecordSize < 0)
		bBad = Count * -int64(_RecordSize) > int64(_Entry.m_Size);
	if (bBad)
		Fail(CStr("Invalid %s entry. (%d records in %d bytes)", _Entry.m_Name.Str(), int(_Entry.m_Count), int(_Entry.m_Size)));
}

template <class T>
void ReadWords(CXW_EntryData& _Entry, TList_Vector<T>& _List)
{
	// The check comes before SetLen, so the count that sizes the list has already been matched
	// with bytes that are really there. A count of 0 with no data gives an empty list.
	CheckSize(_Entry, int(sizeof(T)));
	_List.SetLen(_Entry.m_Count);
	for (int i = 0; i < _Entry.m_Count; i++)
		_Entry.File()->ReadLE(_List[i]);
}

template <class T>
void WriteWords(CCFile* _pFile, const TList_Vector<T>& _List)
{
	// Writes the words one after another with no count in front. ReadWords relies on the count
	// standing in the entry's first user word.
	for (int i = 0; i < _List.Len(); i++)
		_pFile->WriteLE(_List[i]);
}

// An entry of the data words of _List (UD1 the count), left out when the list is empty
// unless _bAlways.
template <class T>
void WriteWordEntry(CDataFile* _pDFile, const char* _pName, const TList_Vector<T>& _List, bool _bAlways = false,
	int32 _UD2 = 0)
{
	// Leaving out an empty list is right only for entries that the reader treats as optional.
	// Entries it demands, such as VERTEXINDICES, must be written with _bAlways.
	if (!_bAlways && !_List.Len())
		return;
	_pDFile->BeginEntry(_pName);
	WriteWords(_pDFile->GetFile(), _List);
	_pDFile->EndEntry(_List.Len(), _UD2);
}

// _Value narrowed into a 16-bit field of node _iNode: refused with the field, the value
// and the limit when it does not fit.
uint16 NodeField16(int32 _Value, int _iNode, const char* _pField)
{
	// Without the test the cast would silently keep the low 16 bits: a front child of 70000 would
	// become node 4464. 65535 is the largest value that passes.
	if (_Value < 0 || _Value > 0xFFFF)
		ThrowError_static("CXR_BSP_Model::Write",
			CStr("Node %d: %s %d does not fit the node record (0 to 65535).", _iNode, _pField, int(_Value)).Str());
	return uint16(_Value);
}

// The stored node of a compiler node. A split node stores its two carried values at
// offset 8 (a record read back keeps them apart; one written by the compiler has the
// second 0 and stores the first whole).
CBSP_Node StoredNode(const CBSP_NodeZdk& _Node, int _iNode)
{
	CBSP_Node N;
	N.m_iPlane = _Node.m_iPlane;
	// The parent is narrowed for split nodes and leaves alike, so a model whose links go past node
	// 65535 cannot be stored.
	N.m_iNodeParent = NodeField16(_Node.m_iParent, _iNode, "parent");
	if (_Node.IsNode())
	{
		N.m_iNodeFront = NodeField16(_Node.m_iFront, _iNode, "front child");
		N.m_iNodeBack = NodeField16(_Node.m_iBack, _iNode, "back child");
		// A second value other than 0 means the pair is stored apart, and both must then fit 16
		// bits. With a second value of 0 the first may use the whole 32-bit field, so 70000 is
		// accepted here but refused in the branch above it.
		if (_Node.m_iiFaces2)
		{
			N.m_iBoundNodeFront = NodeField16(_Node.m_iiFaces, _iNode, "first carried value");
			N.m_iBoundNodeBack = NodeField16(_Node.m_iiFaces2, _iNode, "second carried value");
		}
		else
			N.m_iiFaces = uint32(_Node.m_iiFaces);
	}
	else
	{
		N.m_nFaces = NodeField16(_Node.m_nFaces, _iNode, "face count");
		N.m_iMedium = NodeField16(_Node.m_iMedium, _iNode, "medium");
		// The field is signed in the compiler and unsigned in the record. A start of -1 would turn
		// into 4294967295 without this test.
		if (_Node.m_iiFaces < 0)
			ThrowError_static("CXR_BSP_Model::Write", CStr("Node %d: face-run start %d is negative.", _iNode, int(_Node.m_iiFaces)).Str());
		N.m_iiFaces = uint32(_Node.m_iiFaces);
	}
	N.m_Flags = _Node.m_Flags;
	N.m_iPortalLeaf = _Node.m_iPortalLeaf;
	return N;
}

// The way back from StoredNode, used by Read on each node record. What fills the node depends on
// IsNode: a split node gets children and the two carried values, a leaf gets its face run and
// medium, and the fields of the other kind keep their defaults.
CBSP_NodeZdk CompilerNode(const CBSP_Node& _N)
{
	CBSP_NodeZdk Node;
	Node.m_iPlane = _N.m_iPlane;
	Node.m_iParent = _N.m_iNodeParent;
	if (_N.IsNode())
	{
		Node.m_iFront = _N.m_iNodeFront;
		Node.m_iBack = _N.m_iNodeBack;
		// The pair is taken as two 16-bit values, whichever way StoredNode stored it. The result
		// therefore fits NodeField16 when the node is written again.
		Node.m_iiFaces = _N.m_iBoundNodeFront;
		Node.m_iiFaces2 = _N.m_iBoundNodeBack;
	}
	else
	{
		Node.m_nFaces = _N.m_nFaces;
		Node.m_iMedium = _N.m_iMedium;
		// The face run is a 32-bit position; one past 31 bits is refused by the checks.
		Node.m_iiFaces = int32(_N.m_iiFaces);
	}
	Node.m_Flags = _N.m_Flags;
	Node.m_iPortalLeaf = _N.m_iPortalLeaf;
	return Node;
}

// A run (first, count) inside a list of _Len entries.
bool RunInside(int64 _iFirst, int64 _n, int64 _Len)
{
	// The sum is formed in 64 bits, so a large start cannot wrap to a small end. In a list of 13,
	// the run 10+3 fits and 10+4 does not; an empty run may start at 13, just past the last entry.
	return _iFirst >= 0 && _n >= 0 && _iFirst + _n <= _Len;
}
} // namespace

// ---------------------------------------------------------------------------------
// Writer
// ---------------------------------------------------------------------------------
void CXR_BSP_Model::Write(CDataFile* _pDFile)
{
	if (!_pDFile)
		ThrowError("Write", "No data file.");

	// Everything that can refuse the model is checked before the first entry.
	if (!m_lVertices.Len())
		ThrowError("Write", "The model has no vertices.");
	// The vertices, the vertex indices and the leaf-face indices belong to entries that the reader
	// demands, so an empty list is refused here with a clear message.
	if (!m_liVertices.Len())
		ThrowError("Write", "The model has no vertex indices.");
	if (!m_liFaces.Len())
		ThrowError("Write", "The model has no leaf-face indices.");
	// The reader insists on PORTALINDICES as soon as it finds PORTALS.
	if (m_lPortals.Len() && !m_liPortals.Len())
		ThrowError("Write", "The model has portals but no portal indices.");
	// Light maps and their infos are paired by position. The reader refuses LIGHTMAPS2 when its
	// number of light maps differs from the number of infos, so unequal lists must not reach the
	// file.
	if (m_lspLightMaps.Len() && m_lspLightMaps.Len() != m_lLightMapInfo.Len())
		ThrowError("Write", "Internal error.");
	// The nodes are converted into a list of their own first, because StoredNode throws on a value
	// that does not fit. Doing it in the BSPNODES loop would break off with half the entries
	// written.
	TList_Vector<CBSP_Node> lNodes;
	lNodes.SetLen(m_lNodes.Len());
	for (int n = 0; n < m_lNodes.Len(); n++)
		lNodes[n] = StoredNode(m_lNodes[n], n);

	TPtr<CCFile> spFile;
	// The entry has no data; the version stands in its first user word, where the reader takes it
	// with GetUserData.
	_pDFile->BeginEntry("VERSION");
	_pDFile->EndEntry(XW_BSPMODEL_RECORDVERSION, 0);

	// Planes and vertices go to the file as floats.
	_pDFile->BeginEntry("PLANES");
	// Four floats make a record of 16 bytes, the size the reader checks. The compiler holds planes
	// in double precision, so a model that has been read back has the rounded values.
	spFile = _pDFile->GetFile();
	for (int i = 0; i < m_lPlanes.Len(); i++)
	{
		const CPlane3Dfp64& P = m_lPlanes[i];
		spFile->WriteLE(fp32(P.n.k[0]));
		spFile->WriteLE(fp32(P.n.k[1]));
		spFile->WriteLE(fp32(P.n.k[2]));
		spFile->WriteLE(fp32(P.d));
	}
	_pDFile->EndEntry(m_lPlanes.Len(), 0);

	// Three floats, 12 bytes a vertex, rounded from double precision like the planes.
	_pDFile->BeginEntry("VERTICES");
	spFile = _pDFile->GetFile();
	for (int i = 0; i < m_lVertices.Len(); i++)
		for (int k = 0; k < 3; k++)
			spFile->WriteLE(fp32(m_lVertices[i].k[k]));
	_pDFile->EndEntry(m_lVertices.Len(), 0);

	// Written with _bAlways because the reader stops when the entry is missing.
	WriteWordEntry(_pDFile, "VERTEXINDICES", m_liVertices, true);

	// The call is qualified with CBSP_CoreFace, so the base part of the face goes to the file.
	// What CBSP_FaceZdk adds is not stored, and the reader resets each face to defaults before it
	// fills in the base part.
	_pDFile->BeginEntry("FACES");
	spFile = _pDFile->GetFile();
	for (int i = 0; i < m_lFaces.Len(); i++)
		m_lFaces[i].CBSP_CoreFace::Write(spFile);
	// The second user word tells the reader which face record this is, and from it the reader
	// picks the record size.
	_pDFile->EndEntry(m_lFaces.Len(), XW_FACE_VERSION);

	WriteWordEntry(_pDFile, "FACEINDICES", m_liFaces, true);
	WriteWordEntry(_pDFile, "EDGEINDICES", m_liEdges);
	if (m_lEdges.Len())
	{
		_pDFile->BeginEntry("EDGES");
		spFile = _pDFile->GetFile();
		for (int i = 0; i < m_lEdges.Len(); i++)
		{
			spFile->WriteLE(uint32(m_lEdges[i].m_iV0));
			spFile->WriteLE(uint32(m_lEdges[i].m_iV1));
		}
		_pDFile->EndEntry(m_lEdges.Len(), 0);
	}
	// Edges and their faces are paired by position, and the reader refuses the model when the two
	// counts differ.
	if (m_lEdgeFaces.Len())
	{
		_pDFile->BeginEntry("EDGEFACES");
		spFile = _pDFile->GetFile();
		for (int i = 0; i < m_lEdgeFaces.Len(); i++)
		{
			spFile->WriteLE(m_lEdgeFaces[i].m_iFaces[0]);
			spFile->WriteLE(m_lEdgeFaces[i].m_iFaces[1]);
		}
		_pDFile->EndEntry(m_lEdgeFaces.Len(), 0);
	}

	_pDFile->BeginEntry("BSPNODES");
	spFile = _pDFile->GetFile();
	for (int i = 0; i < lNodes.Len(); i++)
		lNodes[i].Write(spFile);
	// The version selects the node record size on reading, as for the faces.
	_pDFile->EndEntry(lNodes.Len(), XW_NODE_VERSION);

	_pDFile->BeginEntry("MAPPINGS");
	spFile = _pDFile->GetFile();
	for (int i = 0; i < m_lMappings.Len(); i++)
		m_lMappings[i].Write(spFile);
	_pDFile->EndEntry(m_lMappings.Len(), 0);

	// All surfaces are written by one call into one entry. Their records have no fixed size, so
	// the reader can only check that there is at least one byte for each.
	_pDFile->BeginEntry("SURFACES");
	CXW_Surface::Write(_pDFile->GetFile(), m_lspSurfaces);
	_pDFile->EndEntry(m_lspSurfaces.Len(), 0);

	_pDFile->BeginEntry("MEDIUMS");
	spFile = _pDFile->GetFile();
	for (int i = 0; i < m_lMediums.Len(); i++)
		m_lMediums[i].Write(spFile);
	_pDFile->EndEntry(m_lMediums.Len(), 0);

	if (m_lspSplineBrushes.Len())
	{
		// The entry itself is empty. The brushes follow in its sub-directory, where each has an
		// entry with a sub-directory of its own, so CSplineBrush can write several entries without
		// their mixing with those of other brushes.
		_pDFile->BeginEntry("SPLINEBRUSHES");
		_pDFile->EndEntry(m_lspSplineBrushes.Len(), 0);
		_pDFile->BeginSubDir();
		for (int i = 0; i < m_lspSplineBrushes.Len(); i++)
		{
			_pDFile->BeginEntry("SPLINEBRUSH");
			_pDFile->EndEntry(m_lspSplineBrushes.Len(), 0);
			_pDFile->BeginSubDir();
			m_lspSplineBrushes[i]->Write(_pDFile);
			_pDFile->EndSubDir();
		}
		_pDFile->EndSubDir();
	}

	if (m_lPortalLeaves.Len())
	{
		_pDFile->BeginEntry("PORTALLEAVES2");
		spFile = _pDFile->GetFile();
		for (int i = 0; i < m_lPortalLeaves.Len(); i++)
			m_lPortalLeaves[i].Write(spFile);
		_pDFile->EndEntry(m_lPortalLeaves.Len(), 0);
	}
	// The indices, the visibility data and the fog portals are written only along with portals,
	// and the reader looks for them only after it has found PORTALS. A model without portals loses
	// nothing but these dependent lists.
	if (m_lPortals.Len())
	{
		_pDFile->BeginEntry("PORTALS");
		spFile = _pDFile->GetFile();
		for (int i = 0; i < m_lPortals.Len(); i++)
			m_lPortals[i].Write(spFile);
		_pDFile->EndEntry(m_lPortals.Len(), 0);

		WriteWordEntry(_pDFile, "PORTALINDICES", m_liPortals, true);
		if (m_lPVS.Len())
		{
			_pDFile->BeginEntry("PVS");
			_pDFile->GetFile()->Write(m_lPVS.GetBasePtr(), mint(m_lPVS.Len()));
			_pDFile->EndEntry(m_lPVS.Len(), XW_PVS_RECORDVERSION);
		}
		if (m_lFogPortals.Len())
		{
			_pDFile->BeginEntry("FOGPORTALS");
			spFile = _pDFile->GetFile();
			for (int i = 0; i < m_lFogPortals.Len(); i++)
			{
				const CBSP_FogPortal& FP = m_lFogPortals[i];
				spFile->WriteLE(FP.m_iVertices);
				spFile->WriteLE(FP.m_nVertices);
				spFile->WriteLE(FP.m_iFaces);
				spFile->WriteLE(FP.m_nFaces);
			}
			_pDFile->EndEntry(m_lFogPortals.Len(), 0);

			// Written whenever there are fog portals, even with no faces, so the two entries stand
			// together.
			_pDFile->BeginEntry("FOGPORTALFACES");
			spFile = _pDFile->GetFile();
			for (int i = 0; i < m_lFogPortalFaces.Len(); i++)
			{
				spFile->WriteLE(m_lFogPortalFaces[i].m_iiVertices);
				spFile->WriteLE(m_lFogPortalFaces[i].m_nVertices);
			}
			_pDFile->EndEntry(m_lFogPortalFaces.Len(), 0);
		}
	}

	// Two vectors with a count of 0. The reader goes by the entry's size and takes one vector for
	// each 12 bytes.
	_pDFile->BeginEntry("LIGHTRENDERPOS");
	spFile = _pDFile->GetFile();
	for (int v = 0; v < 2; v++)
		for (int k = 0; k < 3; k++)
			spFile->WriteLE(m_LightRenderPos[v].k[k]);
	_pDFile->EndEntry(0, 0);

	WriteWordEntry(_pDFile, "LIGHTNORMALINDX", m_liLightNormals);
	if (m_lLightMapInfo.Len())
	{
		_pDFile->BeginEntry("LIGHTMAPINFO2");
		spFile = _pDFile->GetFile();
		for (int i = 0; i < m_lLightMapInfo.Len(); i++)
			m_lLightMapInfo[i].Write(spFile);
		_pDFile->EndEntry(m_lLightMapInfo.Len(), 0);
	}
	// The infos go first and the images after them. The reader looks for light maps only when it
	// has infos.
	if (m_lspLightMaps.Len())
		Write_LightMaps(_pDFile);
	// Read looks up neither this entry nor LIGHTMAPS3, so the clusters are not restored with the
	// rest of the model.
	if (m_lspLMClusters.Len())
	{
		_pDFile->BeginEntry("LIGHTMAPCLUSTERS2");
		spFile = _pDFile->GetFile();
		for (int i = 0; i < m_lspLMClusters.Len(); i++)
			m_lspLMClusters[i]->Write(spFile);
		_pDFile->EndEntry(m_lspLMClusters.Len(), 0);
	}

	if (m_lLightVolumeInfo.Len())
	{
		_pDFile->BeginEntry("LIGHTVOLUMEINFO");
		spFile = _pDFile->GetFile();
		for (int i = 0; i < m_lLightVolumeInfo.Len(); i++)
			m_lLightVolumeInfo[i].Write(spFile);
		_pDFile->EndEntry(m_lLightVolumeInfo.Len(), 0);
	}
	if (m_lLightVolumes.Len())
	{
		_pDFile->BeginEntry("LIGHTVOLUMES");
		spFile = _pDFile->GetFile();
		for (int i = 0; i < m_lLightVolumes.Len(); i++)
			m_lLightVolumes[i].Write(spFile, XW_LIGHTVOLUMES_RECORDVERSION);
		_pDFile->EndEntry(m_lLightVolumes.Len(), XW_LIGHTVOLUMES_RECORDVERSION);
	}
	// The octree writes its own entries straight into the directory, which is why no entry is
	// opened around the call.
	if (m_spLightOcttree)
		m_spLightOcttree->Write(_pDFile);

	if (m_lLightVerticesInfo.Len())
	{
		_pDFile->BeginEntry("LIGHTVERTINFO");
		spFile = _pDFile->GetFile();
		for (int i = 0; i < m_lLightVerticesInfo.Len(); i++)
		{
			const CBSP_LightVerticesInfo& Info = m_lLightVerticesInfo[i];
			spFile->WriteLE(Info.m_iLight);
			spFile->WriteLE(Info.m_iLightVertices);
			spFile->WriteLE(Info.m_lCarried[0]);
			spFile->WriteLE(Info.m_lCarried[1]);
		}
		_pDFile->EndEntry(m_lLightVerticesInfo.Len(), 0);
	}
	// The reader asks for the colours only after finding LIGHTVERTINFO, and then demands them.
	WriteWordEntry(_pDFile, "LIGHTVERTICES", m_lLightVertices);
	if (m_lBumpDirections.Len())
	{
		_pDFile->BeginEntry("BUMPDIRECTIONS");
		spFile = _pDFile->GetFile();
		for (int i = 0; i < m_lBumpDirections.Len(); i++)
			for (int k = 0; k < 3; k++)
				spFile->WriteLE(m_lBumpDirections[i].k[k]);
		_pDFile->EndEntry(m_lBumpDirections.Len(), 0);
	}
}

// "LIGHTMAPS2": every light map in one container; "LIGHTMAPS3": one texture per
// light-map cluster, the cluster's light maps drawn at their positions.
void CXR_BSP_Model::Write_LightMaps(CDataFile* _pDFile)
{
	// The container serves twice: it is written whole as LIGHTMAPS2, and the cluster textures are
	// then drawn from the light maps it gives back. Both entries thus start from the same
	// converted pixels.
	TPtr<CBSP_LightMapContainer> spLMC = new CBSP_LightMapContainer;
	if (!spLMC)
		ThrowMemError("Write");
	spLMC->Create(m_lspLightMaps, XW_LIGHTMAP_CONTAINERFORMAT);
	_pDFile->BeginEntry("LIGHTMAPS2");
	spLMC->Write(_pDFile->GetFile());
	_pDFile->EndEntry(spLMC->m_lLMDesc.Len(), spLMC->m_lData.Len());

	TPtr<CTextureContainer_Plain> spTC = new CTextureContainer_Plain;
	if (!spTC)
		ThrowMemError("Write");
	CTC_TextureProperties Properties;
	// The texture is kept as drawn: no mipmaps, no reduced picture sizes and no compression.
	Properties.m_Flags = CTC_TEXTUREFLAGS_NOMIPMAP | CTC_TEXTUREFLAGS_NOPICMIP | CTC_TEXTUREFLAGS_HIGHQUALITY |
		CTC_TEXTUREFLAGS_NOCOMPRESS;
	Properties.m_MagFilter = 2;
	Properties.m_MinFilter = 2;
	Properties.m_MIPFilter = 1;
	Properties.m_PicMip = 9;
	for (int c = 0; c < m_lspLMClusters.Len(); c++)
	{
		const CXW_LMCluster& Cluster = *m_lspLMClusters[c];
		spCImage spImage = new CImage;
		if (!spImage)
			ThrowMemError("Write");
		// The image takes the container's own format, so light maps are drawn into it without a
		// change of format. The conversion to the cluster format follows once the whole cluster is
		// drawn.
		spImage->Create(Cluster.m_Width, Cluster.m_Height, spLMC->m_Format, IMAGE_MEM_SYSTEM | IMAGE_MEM_OFFSCREEN);
		const CClipRect Clip(0, 0, Cluster.m_Width, Cluster.m_Height);
		// Parts of the texture that no light map covers stay 0.
		spImage->Fill(Clip, 0);
		for (int e = 0; e < Cluster.m_lElements.Len(); e++)
		{
			const CXW_LMCElement& Element = Cluster.m_lElements[e];
			if (!RunInside(Element.m_iLightMapInfo, Element.m_nLightMaps, spLMC->GetNumLightMaps()))
				ThrowError("Write", CStr("Cluster %d element %d names light maps %d+%d of %d.", c, e,
					int(Element.m_iLightMapInfo), int(Element.m_nLightMaps), spLMC->GetNumLightMaps()).Str());
			const CBSP_LightMapInfo& Info = m_lLightMapInfo[Element.m_iLightMapInfo];
			// Info positions count in steps of two pixels, so a position of (3, 5) puts the light
			// map at pixel (6, 10). The position of the element's first info serves its whole run.
			const CPnt Pos(2 * Info.m_PosX, 2 * Info.m_PosY);
			for (int l = 0; l < Element.m_nLightMaps; l++)
			{
				CImage LightMap;
				spLMC->GetLightMap(Element.m_iLightMapInfo + l, LightMap);
				// The first light map replaces what is there and the later ones are added on top,
				// limited at the channel's maximum: 200 and 100 give 255. The texture therefore
				// holds the sum of the element's light maps, and the order of the first one
				// matters.
				spImage->Blt(Clip, LightMap, l ? IMAGE_OPER_ADDSATURATE : IMAGE_OPER_COPY, Pos);
			}
		}
		spTC->AddTexture(spImage->Convert(XW_LIGHTMAP_CLUSTERFORMAT), Properties, 1, CStr());
	}

	// Neither LIGHTMAPS3 nor IMAGELIST has data of its own; the images go into the inner
	// sub-directory. The two EndSubDir calls close the levels again, so that the entries written
	// next stand at the model's level.
	_pDFile->BeginEntry("LIGHTMAPS3");
	_pDFile->EndEntry(m_lspLightMaps.Len(), 0);
	_pDFile->BeginSubDir();
	_pDFile->BeginEntry("IMAGELIST");
	_pDFile->EndEntry(m_lspLightMaps.Len(), 0);
	_pDFile->BeginSubDir();
	spTC->WriteImageList(_pDFile);
	_pDFile->EndSubDir();
	_pDFile->EndSubDir();
}

// ---------------------------------------------------------------------------------
// Reader
// ---------------------------------------------------------------------------------
void CXR_BSP_Model::Read(CDataFile* _pDFile)
{
	if (!_pDFile)
		ThrowError("Read", "No data file.");
	// One entry object is reused all through Read. Taking the next entry replaces its data, so
	// each entry must be decoded completely before the next lookup.
	CXW_EntryData E;

	// 1. The version.
	if (!_pDFile->GetNext("VERSION"))
		ThrowError("Read", "No VERSION entry.");
	// Older versions go on. The differences in layout are settled entry by entry, through the
	// entries' own version words and the older entry names.
	const int Version = _pDFile->GetUserData();
	if (Version > XW_BSPMODEL_RECORDVERSION)
		ThrowError("Read", CStr("Invalid file-version. %.4x should be %.4x", Version, int(XW_BSPMODEL_RECORDVERSION)).Str());

	// 2.-6. The required entries, in their order.
	if (!FindEntry(_pDFile, "PLANES", E))
		ThrowError("Read", "No PLANES entry.");
	// At least one plane is required, although the writer sets no such condition. A count of 6
	// needs exactly 96 bytes.
	if (E.m_Count < 1 || int64(E.m_Count) * 16 != int64(E.m_Size))
		ThrowError("Read", "Invalid entry size.");
	m_lPlanes.SetLen(E.m_Count);
	for (int i = 0; i < E.m_Count; i++)
	{
		fp32 v[4];
		for (int k = 0; k < 4; k++)
			E.File()->ReadLE(v[k]);
		m_lPlanes[i] = CPlane3Dfp64(CVec3Dfp64(v[0], v[1], v[2]), v[3]);
	}

	if (!FindEntry(_pDFile, "VERTICES", E))
		ThrowError("Read", "No VERTICES entry.");
	if (E.m_Count < 0 || int64(E.m_Count) * 12 != int64(E.m_Size))
		ThrowError("Read", "Invalid entry size.");
	m_lVertices.SetLen(E.m_Count);
	for (int i = 0; i < E.m_Count; i++)
	{
		fp32 v[3];
		for (int k = 0; k < 3; k++)
			E.File()->ReadLE(v[k]);
		m_lVertices[i] = CVec3Dfp64(v[0], v[1], v[2]);
	}

	if (!FindEntry(_pDFile, "VERTEXINDICES", E))
		ThrowError("Read", "No VERTEXINDICES entry.");
	ReadWords(E, m_liVertices);

	// The required entries are searched forward without going back, so they must stand in the
	// order in which they are read here. Other entries between them are passed over.
	if (!FindEntry(_pDFile, "FACES", E))
		ThrowError("Read", "No FACES entry.");
	{
		// An unknown version gives 0, which is no valid record size and leads to the refusal
		// below.
		const int RecordSize = (E.m_Version == XW_FACE_VERSION)   ? XW_FACE_SIZE
			: (E.m_Version == XW_FACE_VERSION_LEGACY2)             ? XW_FACE_SIZE_LEGACY2
			: (E.m_Version == XW_FACE_VERSION_LEGACY)              ? XW_FACE_SIZE_LEGACY
																   : 0;
		if (!RecordSize)
			CBSP_CoreFace().Read(E.File(), E.m_Version); // refuses the version with its own message
		CheckSize(E, RecordSize);
		m_lFaces.SetLen(E.m_Count);
		for (int i = 0; i < E.m_Count; i++)
		{
			// The face is reset first because the record fills only the CBSP_CoreFace part; the
			// compiler's own fields must not keep values from earlier use of the list.
			m_lFaces[i] = CBSP_FaceZdk();
			m_lFaces[i].CBSP_CoreFace::Read(E.File(), E.m_Version);
		}
	}

	if (!FindEntry(_pDFile, "FACEINDICES", E))
		ThrowError("Read", "No FACEINDICES entry.");
	ReadWords(E, m_liFaces);

	// Edges: optional, looked up from here.
	if (FindOptional(_pDFile, "EDGEINDICES", E))
		ReadWords(E, m_liEdges);
	// When an optional entry is missing, its list is left as it was rather than emptied, so the
	// model should have empty lists when Read is called.
	if (FindOptional(_pDFile, "EDGES", E))
	{
		CheckSize(E, 8);
		m_lEdges.SetLen(E.m_Count);
		for (int i = 0; i < E.m_Count; i++)
		{
			E.File()->ReadLE(m_lEdges[i].m_iV0);
			E.File()->ReadLE(m_lEdges[i].m_iV1);
		}
	}
	if (FindOptional(_pDFile, "EDGEFACES", E))
	{
		CheckSize(E, 8);
		m_lEdgeFaces.SetLen(E.m_Count);
		for (int i = 0; i < E.m_Count; i++)
		{
			E.File()->ReadLE(m_lEdgeFaces[i].m_iFaces[0]);
			E.File()->ReadLE(m_lEdgeFaces[i].m_iFaces[1]);
		}
	}
	// The reference checks use one index for both lists, so equal counts are needed before they
	// run. A file with just one of the two entries fails here, unless that entry has no records.
	if (m_lEdges.Len() != m_lEdgeFaces.Len())
		ThrowError("Read", "Inconsistent edge count.");

	if (!FindEntry(_pDFile, "BSPNODES", E))
		ThrowError("Read", "No NODES entry.");
	{
		const int RecordSize = (E.m_Version == XW_NODE_VERSION) ? XW_NODE_SIZE
			: (E.m_Version == XW_NODE_VERSION_LEGACY)           ? XW_NODE_SIZE_LEGACY
																: 0;
		if (RecordSize)
			CheckSize(E, RecordSize);
		// With an unknown version the list is set to 0 and the loop below does nothing, so no node
		// is decoded with a guessed record size.
		m_lNodes.SetLen(RecordSize ? E.m_Count : 0);
		CBSP_Node N;
		if (!RecordSize)
			N.Read(E.File(), E.m_Version); // refuses the version with its own message
		for (int i = 0; i < m_lNodes.Len(); i++)
		{
			N.Read(E.File(), E.m_Version);
			m_lNodes[i] = CompilerNode(N);
		}
	}

	if (!FindEntry(_pDFile, "MAPPINGS", E))
		ThrowError("Read", "No MAPPINGS entry.");
	CheckSize(E, 32);
	m_lMappings.SetLen(E.m_Count);
	for (int i = 0; i < E.m_Count; i++)
		m_lMappings[i].Read(E.File());

	if (!FindEntry(_pDFile, "SURFACES", E))
		ThrowError("Read", "No SURFACES entry.");
	// Demands at least one byte for each surface. A count of a million in an entry of 100 bytes is
	// stopped here instead of driving the surface reader.
	CheckSize(E, -1);
	{
		// The surfaces are read into a local list, so the model's own list is replaced only after
		// all of them have been read.
		TList_Vector<TPtr<CXW_Surface>> lspSurfaces;
		CXW_Surface::Read(E.File(), lspSurfaces, E.m_Count);
		m_lspSurfaces = lspSurfaces;
	}

	if (!FindEntry(_pDFile, "MEDIUMS", E))
		ThrowError("Read", "No MEDIUMS entry.");
	// A medium takes at least 4 bytes here; the exact length is left to its own reader.
	CheckSize(E, -4);
	m_lMediums.SetLen(E.m_Count);
	for (int i = 0; i < E.m_Count; i++)
		m_lMediums[i].Read(E.File());

	// The three readers below each keep the position, so all of them search from the place just
	// after MEDIUMS and do not depend on each other's order in the file.
	Read_SplineBrushes(_pDFile);
	Read_Portals(_pDFile);
	Read_Lighting(_pDFile);
	// Needs all the lists, since the entries refer to each other across the three readers. It also
	// has to come before Spline_SetFaceSurfaces, because it holds the surface index of each spline
	// face against the surface list.
	Read_CheckReferences();

	// 15. The node and plane caches are taken from the lists when asked for; spline
	// faces get their surfaces and the model its box.
	Spline_SetFaceSurfaces();
	CalcBound();
}

// 7. Spline brushes.
void CXR_BSP_Model::Read_SplineBrushes(CDataFile* _pDFile)
{
	// The walk goes down into sub-directories and returns from the outer one by no call of its
	// own. Restoring the kept position brings the data file back to the model's level.
	WithPositionKept(_pDFile, [&] {
		if (_pDFile->GetNext("SPLINEBRUSHES"))
		{
			// The stated count is only tested for its range. The number of brushes comes from the
			// SPLINEBRUSH entries found in the sub-directory.
			const int Count = _pDFile->GetUserData();
			if (Count < 0 || Count > XW_SPLINEBRUSH_MAXCOUNT || !_pDFile->GetSubDir())
				ThrowError("Read", "Invalid SPLINEBRUSHES entry.");
			m_lspSplineBrushes.SetLen(0);
			while (_pDFile->GetNext("SPLINEBRUSH"))
			{
				// Limits the loop itself, because the directory may hold more entries than the
				// count says.
				if (m_lspSplineBrushes.Len() >= XW_SPLINEBRUSH_MAXCOUNT)
					ThrowError("Read", "Invalid SPLINEBRUSHES entry.");
				if (!_pDFile->GetSubDir())
					ThrowError("Read", "Invalid SPLINEBRUSH entry.");
				TPtr<CSplineBrush> spBrush = new CSplineBrush;
				if (!spBrush)
					ThrowMemError("Read");
				spBrush->Read(_pDFile);
				m_lspSplineBrushes.Add(spBrush);
				// Goes back from the brush's own sub-directory to the list of brushes. Without it
				// the next GetNext would search inside the brush just read.
				_pDFile->GetParent();
			}
		}
	});
}

// 8.-9. Portal leaves, portals, visibility and fog portals.
void CXR_BSP_Model::Read_Portals(CDataFile* _pDFile)
{
	CXW_EntryData E;
	if (FindOptional(_pDFile, "PORTALLEAVES2", E))
	{
		// The records vary in length, so the check uses a least size: the older record and 2 bytes
		// more. The flag passed to the leaf's reader selects which of the two forms is decoded.
		CheckSize(E, -(XW_PORTALLEAF_SIZE_LEGACY + 2));
		m_lPortalLeaves.SetLen(E.m_Count);
		for (int i = 0; i < E.m_Count; i++)
			m_lPortalLeaves[i].Read(E.File(), true);
	}
	// The older entry is tried when the newer one is missing or has no records.
	if (!m_lPortalLeaves.Len() && FindOptional(_pDFile, "PORTALLEAVES", E))
	{
		CheckSize(E, XW_PORTALLEAF_SIZE_LEGACY);
		m_lPortalLeaves.SetLen(E.m_Count);
		for (int i = 0; i < E.m_Count; i++)
			m_lPortalLeaves[i].Read(E.File(), false);
	}

	// Portals and their dependent entries are read one after another inside one kept position, so
	// the lighting entries can be looked up afterwards even if they stand before the portals.
	WithPositionKept(_pDFile, [&] {
		if (FindEntry(_pDFile, "PORTALS", E))
		{
			CheckSize(E, XW_PORTAL_SIZE);
			m_lPortals.SetLen(E.m_Count);
			for (int i = 0; i < E.m_Count; i++)
				m_lPortals[i].Read(E.File());

			// Searched from PORTALS onward and required, because portal leaves name their portals
			// by runs in this list.
			if (!FindEntry(_pDFile, "PORTALINDICES", E))
				ThrowError("Read", "No PORTALINDICES entry.");
			ReadWords(E, m_liPortals);

			// Visibility data of another version is passed over without an error and leaves the
			// list unfilled. FindOptional keeps the position, so the search for fog portals starts
			// from the same place with or without a PVS entry.
			if (FindOptional(_pDFile, "PVS", E) && E.m_Version == XW_PVS_RECORDVERSION)
			{
				CheckSize(E, 1);
				m_lPVS.SetLen(E.m_Count);
				// An empty list has no first byte to read into, so the read is skipped.
				if (E.m_Count)
					E.File()->Read(m_lPVS.GetBasePtr(), mint(E.m_Count));
			}
			if (FindEntry(_pDFile, "FOGPORTALS", E))
			{
				CheckSize(E, 16);
				m_lFogPortals.SetLen(E.m_Count);
				for (int i = 0; i < E.m_Count; i++)
				{
					CBSP_FogPortal& FP = m_lFogPortals[i];
					E.File()->ReadLE(FP.m_iVertices);
					E.File()->ReadLE(FP.m_nVertices);
					E.File()->ReadLE(FP.m_iFaces);
					E.File()->ReadLE(FP.m_nFaces);
				}
				if (FindEntry(_pDFile, "FOGPORTALFACES", E))
				{
					CheckSize(E, 8);
					m_lFogPortalFaces.SetLen(E.m_Count);
					for (int i = 0; i < E.m_Count; i++)
					{
						E.File()->ReadLE(m_lFogPortalFaces[i].m_iiVertices);
						E.File()->ReadLE(m_lFogPortalFaces[i].m_nVertices);
					}
				}
			}
		}
	});
}

// 10.-14. Render position, light normals, light maps, light volumes, the octree and
// vertex lighting.
void CXR_BSP_Model::Read_Lighting(CDataFile* _pDFile)
{
	CXW_EntryData E;
	// The size decides how much is read: 12 bytes fill the first position, 24 fill both, and fewer
	// than 12 fill none. A position that is not read keeps its value.
	if (FindOptional(_pDFile, "LIGHTRENDERPOS", E))
		for (int v = 0; v < 2 && E.m_Size >= 12 * (v + 1); v++)
			for (int k = 0; k < 3; k++)
				E.File()->ReadLE(m_LightRenderPos[v].k[k]);

	if (FindOptional(_pDFile, "LIGHTNORMALINDX", E))
		ReadWords(E, m_liLightNormals);

	// The older entry is read first and the newer one after it, so when a file has both,
	// LIGHTMAPINFO2 sets the list anew and its records win.
	if (FindOptional(_pDFile, "LIGHTMAPINFO", E))
	{
		CheckSize(E, XW_LIGHTMAPINFO_SIZE_LEGACY);
		m_lLightMapInfo.SetLen(E.m_Count);
		for (int i = 0; i < E.m_Count; i++)
		{
			// Starts each info from its defaults, so a member that the older record does not set
			// has a known value.
			m_lLightMapInfo[i] = CBSP_LightMapInfo();
			m_lLightMapInfo[i].Read(E.File(), XW_LIGHTMAPINFO_VERSION_LEGACY);
		}
	}
	if (FindOptional(_pDFile, "LIGHTMAPINFO2", E))
	{
		CheckSize(E, XW_LIGHTMAPINFO_SIZE);
		m_lLightMapInfo.SetLen(E.m_Count);
		for (int i = 0; i < E.m_Count; i++)
			m_lLightMapInfo[i].Read(E.File(), XW_LIGHTMAPINFO_VERSION);
	}

	// Without infos the light maps are not looked up at all. With infos, one of the two light-map
	// entries must be there.
	if (m_lLightMapInfo.Len())
	{
		if (FindOptional(_pDFile, "LIGHTMAPS2", E))
		{
			TPtr<CBSP_LightMapContainer> spLMC = new CBSP_LightMapContainer;
			if (!spLMC)
				ThrowMemError("Read");
			spLMC->Read(E.File());
			// Infos and light maps are paired by position, so a difference in number would give
			// faces the wrong images.
			if (spLMC->GetNumLightMaps() != m_lLightMapInfo.Len())
				ThrowError("Read", CStr("Corrupt LIGHTMAPS2 entry. (%d light maps, %d light-map infos)",
					spLMC->GetNumLightMaps(), m_lLightMapInfo.Len()).Str());
			// The stored bytes are converted to the floating-point format the compiler works in.
			// The precision lost when they were written does not come back.
			m_lspLightMaps = spLMC->GetLightMaps(XW_LIGHTMAP_WORKFORMAT);
		}
		else
		{
			// The older form: complete images one after another instead of one container. Each
			// image finds its own end, so the images must be read in order.
			if (!FindOptional(_pDFile, "LIGHTMAPS", E))
				ThrowError("Read", "No LIGHTMAPS entry.");
			if (E.m_Count != m_lLightMapInfo.Len())
				ThrowError("Read", "Corrupt LIGHTMAPS entry.");
			CheckSize(E, -1);
			// The images are added one at a time below, so the list has to be empty to keep image
			// i at index i.
			m_lspLightMaps.SetLen(0);
			for (int i = 0; i < E.m_Count; i++)
			{
				spCImage spImage = new CImage;
				if (!spImage)
					ThrowMemError("Read");
				spImage->Read(E.File(), IMAGE_MEM_SYSTEM | IMAGE_MEM_OFFSCREEN, nullptr);
				m_lspLightMaps.Add(spImage->Convert(XW_LIGHTMAP_WORKFORMAT));
			}
		}
	}

	if (FindOptional(_pDFile, "LIGHTVOLUMEINFO", E))
	{
		CheckSize(E, XW_LIGHTVOLUMEINFO_SIZE);
		m_lLightVolumeInfo.SetLen(E.m_Count);
		for (int i = 0; i < E.m_Count; i++)
			m_lLightVolumeInfo[i].Read(E.File());
	}
	if (FindOptional(_pDFile, "LIGHTVOLUMES", E))
	{
		// Up to the current version a point takes exactly 8 bytes. For a later one only the least
		// size of one byte is asked, and the point's reader gets the version to decide on.
		CheckSize(E, E.m_Version <= XW_LIGHTVOLUMES_RECORDVERSION ? 8 : -1);
		m_lLightVolumes.SetLen(E.m_Count);
		for (int i = 0; i < E.m_Count; i++)
			m_lLightVolumes[i].Read(E.File(), E.m_Version);
	}
	// The octree's reader leaves the position past its entry: it is kept here, so that
	// the entries after it are found wherever they stand.
	WithPositionKept(_pDFile, [&] { m_spLightOcttree = CBSP_LightOcttree::FindAndRead(_pDFile); });

	if (FindOptional(_pDFile, "LIGHTVERTINFO", E))
	{
		CheckSize(E, 16);
		m_lLightVerticesInfo.SetLen(E.m_Count);
		for (int i = 0; i < E.m_Count; i++)
		{
			CBSP_LightVerticesInfo& Info = m_lLightVerticesInfo[i];
			E.File()->ReadLE(Info.m_iLight);
			E.File()->ReadLE(Info.m_iLightVertices);
			E.File()->ReadLE(Info.m_lCarried[0]);
			E.File()->ReadLE(Info.m_lCarried[1]);
		}
		// An info names its colours by a start in this list, so infos without colours are refused.
		// Colours without infos are not looked up.
		if (!FindOptional(_pDFile, "LIGHTVERTICES", E))
			ThrowError("Read", "No LIGHTVERTICES entry.");
		ReadWords(E, m_lLightVertices);
	}
	if (FindOptional(_pDFile, "BUMPDIRECTIONS", E))
	{
		CheckSize(E, 12);
		m_lBumpDirections.SetLen(E.m_Count);
		for (int i = 0; i < E.m_Count; i++)
			for (int k = 0; k < 3; k++)
				E.File()->ReadLE(m_lBumpDirections[i].k[k]);
	}
}

// Every index the model follows, against the list it names; and the tree a tree, so
// that the compiler's recursive walks end.
void CXR_BSP_Model::Read_CheckReferences()
{
	// The lengths are taken once as signed ints. The checks below compare unsigned indices with
	// them through a cast.
	const int nV = m_lVertices.Len(), nVI = m_liVertices.Len(), nF = m_lFaces.Len(), nFI = m_liFaces.Len();
	const int nN = m_lNodes.Len(), nP = m_lPlanes.Len(), nS = m_lspSurfaces.Len(), nM = m_lMediums.Len();
	const int nMap = m_lMappings.Len(), nPL = m_lPortalLeaves.Len(), nPortals = m_lPortals.Len();
	const int nPI = m_liPortals.Len(), nFP = m_lFogPortals.Len(), nFPF = m_lFogPortalFaces.Len();
	const int nLMI = m_lLightMapInfo.Len(), nLN = m_liLightNormals.Len(), nE = m_lEdges.Len();

	// The index lists are checked value by value before anything that uses runs of them. After
	// that, a face, portal or fog-portal face needs only its start and count tested to know that
	// it reaches existing vertices.
	for (int i = 0; i < nVI; i++)
		if (m_liVertices[i] >= uint32(nV))
			Fail(CStr("Invalid VERTEXINDICES entry. (index %d is %u, %d vertices)", i, unsigned(m_liVertices[i]), nV));
	for (int i = 0; i < nFI; i++)
		if (m_liFaces[i] >= uint32(nF))
			Fail(CStr("Invalid FACEINDICES entry. (index %d is %u, %d faces)", i, unsigned(m_liFaces[i]), nF));
	for (int f = 0; f < nF; f++)
	{
		const CBSP_FaceZdk& F = m_lFaces[f];
		// A face marked as a user portal is let off the mapping test, so code that follows
		// m_iMapping has to look at that flag first.
		if (!RunInside(F.m_iiVertices, F.m_nVertices, nVI) || F.m_iPlane >= nP || F.m_iSurface >= nS ||
			F.m_iMedium >= nM || (!(F.m_Flags & XW_BSPFACE_USERPORTAL) && F.m_iMapping >= nMap))
			Fail(CStr("Invalid FACES entry. (face %d: vertices %d+%d, plane %d, surface %d, medium %d, mapping %d)", f,
				int(F.m_iiVertices), int(F.m_nVertices), int(F.m_iPlane), int(F.m_iSurface), int(F.m_iMedium),
				int(F.m_iMapping)));
		// Light normals come one for each vertex of the face, so the run takes its length from
		// m_nVertices and has no count of its own.
		if ((F.m_Flags & XW_BSPFACE_LIGHTNORMALS) && !RunInside(F.m_iiLightNormals, F.m_nVertices, nLN))
			Fail(CStr("Invalid FACES entry. (face %d: light normals %d+%d, %d light normals)", f, int(F.m_iiLightNormals),
				int(F.m_nVertices), nLN));
		// Light maps of a model of its own; those of a world's other models lie in the
		// world model's lists and are checked when the world hands them back.
		if (nLMI && (F.m_Flags & XW_BSPFACE_LIGHTMAP) && !RunInside(F.m_iLightInfo, F.m_nLightInfo, nLMI))
			Fail(CStr("Invalid FACES entry. (face %d: light-map infos %d+%d, %d infos)", f, int(F.m_iLightInfo),
				int(F.m_nLightInfo), nLMI));
	}
	for (int i = 0; i < nLN; i++)
		if (m_liLightNormals[i] >= uint32(nV))
			Fail(CStr("Invalid LIGHTNORMALINDX entry. (index %d is %u, %d vertices)", i, unsigned(m_liLightNormals[i]), nV));
	// 0xFFFFFFFF is let through as an entry that names no edge, so it must be tested for before
	// the value is used as an index.
	for (int i = 0; i < m_liEdges.Len(); i++)
		if (m_liEdges[i] >= uint32(nE) && m_liEdges[i] != 0xFFFFFFFFu)
			Fail(CStr("Invalid EDGEINDICES entry. (index %d is %u, %d edges)", i, unsigned(m_liEdges[i]), nE));
	for (int i = 0; i < nE; i++)
	{
		const CBSP_Edge& Edge = m_lEdges[i];
		if (Edge.m_iV0 < 0 || Edge.m_iV0 >= nV || Edge.m_iV1 < 0 || Edge.m_iV1 >= nV)
			Fail(CStr("Invalid EDGES entry. (edge %d: vertices %d, %d of %d)", i, int(Edge.m_iV0), int(Edge.m_iV1), nV));
		// Both sides of the edge are tested, and an unused side is skipped. The top two bits of a
		// reference are not part of the face index and are masked off: 0x80000005 is compared as
		// face 5.
		for (int s = 0; s < 2; s++)
			if (m_lEdgeFaces[i].IsValid(s) && (m_lEdgeFaces[i].GetFace(s) & 0x3FFFFFFF) >= uint32(nF))
				Fail(CStr("Invalid EDGEFACES entry. (edge %d: face reference %.8x, %d faces)", i,
					unsigned(m_lEdgeFaces[i].m_iFaces[s]), nF));
	}

	// The tree: node 0 and a root, every index inside its list, every node the child of
	// at most one node and nothing linking to the root, no chain deeper than the walks
	// take.
	if (nN < 2)
		Fail(CStr("Invalid BSPNODES entry. (%d nodes, no root)", nN));
	// Marks the nodes that some split node has already named as a child, so a second link to the
	// same node can be refused.
	TList_Vector<uint8> lHasParent;
	lHasParent.SetLen(nN);
	for (int n = 0; n < nN; n++)
		lHasParent[n] = 0;
	for (int n = 0; n < nN; n++)
	{
		const CBSP_NodeZdk& N = m_lNodes[n];
		// The parent is tested only for its range. Whether it is the node that really links here
		// is not compared.
		if (N.m_iParent < 0 || N.m_iParent >= nN)
			Fail(CStr("Invalid BSPNODES entry. (node %d: parent %d, %d nodes)", n, int(N.m_iParent), nN));
		// Portal leaf 0 is accepted when the model has no portal leaves at all. With none, index 0
		// passes and 3 fails; with five, index 5 fails.
		if ((N.m_Flags & XW_BSPNODE_PORTALLEAF) && N.m_iPortalLeaf >= nPL && (N.m_iPortalLeaf || nPL))
			Fail(CStr("Invalid BSPNODES entry. (node %d: portal leaf %d, %d portal leaves)", n, int(N.m_iPortalLeaf), nPL));
		if (N.IsNode())
		{
			if (N.m_iPlane >= nP)
				Fail(CStr("Invalid BSPNODES entry. (node %d: plane %d, %d planes)", n, int(N.m_iPlane), nP));
			const int lChildren[2] = {N.m_iFront, N.m_iBack};
			for (int iChild : lChildren)
			{
				// Child 0 means that there is no child on this side, so any number of nodes may
				// hold it.
				if (!iChild)
					continue;
				// Refusing node 1 as a child and any node that already has a parent means a walk
				// from the root cannot meet a node twice. The depth walk below relies on this to
				// come to an end.
				if (iChild < 0 || iChild >= nN || iChild == 1 || lHasParent[iChild])
					Fail(CStr("Invalid BSPNODES entry. (node %d: child %d, %d nodes)", n, iChild, nN));
				lHasParent[iChild] = 1;
			}
		}
		else
		{
			if (!RunInside(N.m_iiFaces, N.m_nFaces, nFI))
				Fail(CStr("Invalid BSPNODES entry. (leaf %d: face run %d+%d, %d face indices)", n, int(N.m_iiFaces),
					int(N.m_nFaces), nFI));
			if (N.m_iMedium < 0 || N.m_iMedium >= nM)
				Fail(CStr("Invalid BSPNODES entry. (leaf %d: medium %d, %d mediums)", n, int(N.m_iMedium), nM));
		}
	}
	// Since 0 stands for no child, node 0 is never entered as part of the tree and must not be a
	// split node.
	if (m_lNodes[0].IsNode())
		Fail("Invalid BSPNODES entry. (node 0 is not a leaf)");
	{
		TList_Vector<uint16> lDepth;
		lDepth.SetLen(nN);
		for (int n = 0; n < nN; n++)
			lDepth[n] = 0;
		// Uses its own stack instead of recursion, so a very deep chain in the file is counted
		// without using up the call stack of the check itself.
		TList_Vector<int32> liStack;
		liStack.Add(1);
		lDepth[1] = 1;
		while (liStack.Len())
		{
			const int n = liStack[liStack.Len() - 1];
			liStack.Del(liStack.Len() - 1);
			const CBSP_NodeZdk& N = m_lNodes[n];
			if (!N.IsNode())
				continue;
			// Tested before the children are entered, so no depth above 2048 is stored and the
			// 16-bit depths cannot overflow.
			if (lDepth[n] >= XW_BSP_MAXTREEDEPTH)
				Fail(CStr("Invalid BSPNODES entry. (tree deeper than %d)", int(XW_BSP_MAXTREEDEPTH)));
			const int lChildren[2] = {N.m_iFront, N.m_iBack};
			for (int iChild : lChildren)
				if (iChild)
				{
					lDepth[iChild] = uint16(lDepth[n] + 1);
					liStack.Add(iChild);
				}
		}
	}

	for (int i = 0; i < nPL; i++)
	{
		const CBSP_PortalLeaf& PL = m_lPortalLeaves[i];
		if (!RunInside(PL.m_iiPortals, PL.m_nPortals, nPI))
			Fail(CStr("Invalid PORTALLEAVES entry. (leaf %d: portal run %d+%d, %d portal indices)", i, int(PL.m_iiPortals),
				int(PL.m_nPortals), nPI));
		// Portal leaf 0 is not held to a valid medium, so its m_iMedium must not be used as an
		// index without a test.
		if (i && (PL.m_iMedium < 0 || PL.m_iMedium >= nM))
			Fail(CStr("Invalid PORTALLEAVES entry. (leaf %d: medium %d, %d mediums)", i, int(PL.m_iMedium), nM));
		// The leaf's row holds one bit for each of m_lLeafHalves[0] halves, rounded up to whole
		// bytes: 10 bits take (10 + 7) / 8 = 2 bytes. Leaves with 0 bits, and models without
		// visibility data, are skipped.
		if (m_lPVS.Len() && PL.m_lLeafHalves[0] && !RunInside(PL.m_iPVS, (int(PL.m_lLeafHalves[0]) + 7) / 8, m_lPVS.Len()))
			Fail(CStr("Invalid PVS entry. (leaf %d: %d bits at %d, %d bytes)", i, int(PL.m_lLeafHalves[0]), int(PL.m_iPVS),
				m_lPVS.Len()));
	}
	for (int i = 0; i < nPI; i++)
		if (m_liPortals[i] >= nPortals)
			Fail(CStr("Invalid PORTALINDICES entry. (index %d is %d, %d portals)", i, int(m_liPortals[i]), nPortals));
	for (int p = 0; p < nPortals; p++)
	{
		const CBSP_Portal& P = m_lPortals[p];
		// Fog portal 0 means that the portal has none, so it passes even when the model has no fog
		// portals.
		if (!RunInside(P.m_iiVertices, P.m_nVertices, nVI) || P.m_iPlane >= nP || P.m_iNodeFront >= nN ||
			P.m_iNodeBack >= nN || (P.m_iFogPortal && P.m_iFogPortal >= nFP))
			Fail(CStr("Invalid PORTALS entry. (portal %d: vertices %d+%d, plane %d, nodes %d, %d, fog portal %d)", p,
				int(P.m_iiVertices), int(P.m_nVertices), int(P.m_iPlane), int(P.m_iNodeFront), int(P.m_iNodeBack),
				int(P.m_iFogPortal)));
	}
	for (int i = 0; i < nFP; i++)
	{
		const CBSP_FogPortal& FP = m_lFogPortals[i];
		// A fog portal's vertices are a run in the vertex list itself, whereas its faces reach
		// their vertices through the vertex indices. The two runs are therefore held against
		// different lengths.
		if (!RunInside(FP.m_iVertices, FP.m_nVertices, nV) || !RunInside(FP.m_iFaces, FP.m_nFaces, nFPF))
			Fail(CStr("Invalid FOGPORTALS entry. (fog portal %d: vertices %d+%d, faces %d+%d)", i, int(FP.m_iVertices),
				int(FP.m_nVertices), int(FP.m_iFaces), int(FP.m_nFaces)));
	}
	for (int i = 0; i < nFPF; i++)
	{
		const CBSP_FogPortalFace& FPF = m_lFogPortalFaces[i];
		if (!RunInside(FPF.m_iiVertices, FPF.m_nVertices, nVI))
			Fail(CStr("Invalid FOGPORTALFACES entry. (face %d: vertex run %u+%u, %d vertex indices)", i,
				unsigned(FPF.m_iiVertices), unsigned(FPF.m_nVertices), nVI));
	}
	for (int i = 0; i < m_lLightVolumeInfo.Len(); i++)
	{
		const CBSP_LightVolumeInfo& Info = m_lLightVolumeInfo[i];
		// The number of points is not stored as such but comes from GetNumPoints, and the whole
		// run must lie in the model's list of points.
		if (!RunInside(Info.m_iFirstPoint, Info.GetNumPoints(), m_lLightVolumes.Len()))
			Fail(CStr("Invalid LIGHTVOLUMEINFO entry. (volume %d: points %u+%d, %d points)", i, unsigned(Info.m_iFirstPoint),
				Info.GetNumPoints(), m_lLightVolumes.Len()));
	}
	for (int i = 0; i < m_lLightVerticesInfo.Len(); i++)
	{
		const CBSP_LightVerticesInfo& Info = m_lLightVerticesInfo[i];
		// Only the start of the colours can be tested, as no count is checked with it. A start
		// equal to the length is accepted and leaves no colours after it.
		if (Info.m_iLightVertices < 0 || Info.m_iLightVertices > m_lLightVertices.Len())
			Fail(CStr("Invalid LIGHTVERTINFO entry. (info %d: first colour %d, %d colours)", i, int(Info.m_iLightVertices),
				m_lLightVertices.Len()));
	}
	for (int b = 0; b < m_lspSplineBrushes.Len(); b++)
	{
		const CSplineBrush& SB = *m_lspSplineBrushes[b];
		for (int f = 0; f < SB.m_lFaces.Len(); f++)
		{
			const CSplineBrush_Face& F = SB.m_lFaces[f];
			if (int64(F.m_iSurface) >= nS)
				Fail(CStr("Invalid SPLINEBRUSH entry. (brush %d face %d: surface %u, %d surfaces)", b, f,
					unsigned(F.m_iSurface), nS));
			// The same rule as for the model's faces: the run is tested only when the model has
			// light-map infos of its own.
			if (nLMI && (F.m_Flags & SPLINEBRUSH_FACE_LIGHTMAPPED) && !RunInside(F.m_iLightMapInfo, F.m_LightMapCount, nLMI))
				Fail(CStr("Invalid SPLINEBRUSH entry. (brush %d face %d: light-map infos %d+%d, %d infos)", b, f,
					int(F.m_iLightMapInfo), int(F.m_LightMapCount), nLMI));
		}
	}
}
