// CSplineBrush: the directory a compiled world stores per brush ("PARAMETERS",
// "VERTICES", "EDGES", "EDGEINDICES", "FACES", "FACESURFACES") and its reader.
#include "CSplineBrush.h"

#include "MDataFile.h"
#include "MFile.h"
#include "MRTC_CallGraph.h"
#include "MRTC_Exception.h"

namespace
{
enum
{
	PARAMETERS_VERSION = 4,
	VERTEX_RECORD = 12,
	EDGE_RECORD = 68,
	ENTRY_RECORD = 4,
	FACE_RECORD = 88,
};

// Steps to the entry _pName from the directory position the reader started at, and
// checks that its data is _RecordSize bytes for each of its (first user word) records
// and that the file holds them. Returns the record count; the position stays on the
// entry until the caller pops it.
int FindRecords(CSplineBrush* _pBrush, CDataFile* _pDFile, const char* _pName, int _RecordSize)
{
	if (!_pDFile->GetNext(_pName))
		throw CCException(_pBrush, "Read", MRTC_LOCATION, CStr("No %s entry.", _pName).Str(), 0);
	const int32 n = _pDFile->GetUserData();
	const int32 Size = _pDFile->GetEntrySize();
	TPtr<CCFile> spFile = _pDFile->GetFile();
	if (n < 0 || int64(n) * _RecordSize != int64(Size) || int64(Size) > spFile->RemainingBytes())
		throw CCException(_pBrush, "Read", MRTC_LOCATION,
			CStr("Invalid %s entry: %d bytes for %d records of %d bytes.", _pName, int(Size), int(n), _RecordSize).Str(), 0);
	return n;
}
} // namespace

void CSplineBrush::Write(CDataFile* _pDFile) const
{
	TPtr<CCFile> spFile = _pDFile->GetFile();

	_pDFile->BeginEntry("PARAMETERS");
	spFile->WriteLE(m_Flags);
	_pDFile->EndEntry(PARAMETERS_VERSION, 0);

	_pDFile->BeginEntry("VERTICES");
	for (int i = 0; i < m_lVertices.Len(); i++)
	{
		const CVec3Dfp32& v = m_lVertices[i];
		const fp32 lXYZ[3] = {v.x, v.y, v.z};
		spFile->WriteLE(lXYZ, 3);
	}
	_pDFile->EndEntry(m_lVertices.Len(), 0);

	_pDFile->BeginEntry("EDGES");
	for (int i = 0; i < m_lEdges.Len(); i++)
		m_lEdges[i].Write(spFile.Get());
	_pDFile->EndEntry(m_lEdges.Len(), 0);

	_pDFile->BeginEntry("EDGEINDICES");
	if (m_liEdges.Len())
		spFile->WriteLE(m_liEdges.GetBasePtr(), m_liEdges.Len());
	_pDFile->EndEntry(m_liEdges.Len(), 0);

	_pDFile->BeginEntry("FACES");
	for (int i = 0; i < m_lFaces.Len(); i++)
		m_lFaces[i].Write(spFile.Get());
	_pDFile->EndEntry(m_lFaces.Len(), 0);

	if (m_lSurfaceNames.Len())
	{
		_pDFile->BeginEntry("FACESURFACES");
		for (int i = 0; i < m_lSurfaceNames.Len(); i++)
			m_lSurfaceNames[i].Write(spFile.Get());
		_pDFile->EndEntry(m_lSurfaceNames.Len(), 0);
	}
}

void CSplineBrush::Read(CDataFile* _pDFile)
{
	// Everything is read into a new brush and checked before it replaces this one's
	// lists, so a refused directory leaves the brush as it was.
	TPtr<CSplineBrush> spNew = new CSplineBrush;
	if (!spNew)
		ThrowMemError("Read");
	spNew->m_Flags = m_Flags;
	spNew->m_lSurfaceNames.Add(m_lSurfaceNames);
	TPtr<CCFile> spFile = _pDFile->GetFile();

	_pDFile->PushPosition();
	if (_pDFile->GetNext("PARAMETERS"))
	{
		if (_pDFile->GetEntrySize() != 4)
			ThrowError("Read", CStr("Unsupported parameters-version. (%d != 4)", int(_pDFile->GetEntrySize())).Str());
		spFile->ReadLE(spNew->m_Flags);
	}
	_pDFile->PopPosition();

	{
		MRTC_ProfileScope Scope("Vertices");
		_pDFile->PushPosition();
		const int n = FindRecords(this, _pDFile, "VERTICES", VERTEX_RECORD);
		spNew->m_lVertices.SetLen(n);
		for (int i = 0; i < n; i++)
		{
			fp32 lXYZ[3];
			spFile->ReadLE(lXYZ, 3);
			spNew->m_lVertices[i] = CVec3Dfp32(lXYZ[0], lXYZ[1], lXYZ[2]);
		}
		_pDFile->PopPosition();
	}
	{
		MRTC_ProfileScope Scope("Edges");
		_pDFile->PushPosition();
		const int n = FindRecords(this, _pDFile, "EDGES", EDGE_RECORD);
		spNew->m_lEdges.SetLen(n);
		for (int i = 0; i < n; i++)
			spNew->m_lEdges[i].Read(spFile.Get());
		_pDFile->PopPosition();
	}
	{
		MRTC_ProfileScope Scope("EdgeIndices");
		_pDFile->PushPosition();
		const int n = FindRecords(this, _pDFile, "EDGEINDICES", ENTRY_RECORD);
		spNew->m_liEdges.SetLen(n);
		if (n)
			spFile->ReadLE(spNew->m_liEdges.GetBasePtr(), n);
		_pDFile->PopPosition();
	}
	{
		MRTC_ProfileScope Scope("Faces");
		_pDFile->PushPosition();
		const int n = FindRecords(this, _pDFile, "FACES", FACE_RECORD);
		spNew->m_lFaces.SetLen(n);
		for (int i = 0; i < n; i++)
			spNew->m_lFaces[i].Read(spFile.Get());
		_pDFile->PopPosition();
	}

	spNew->CheckTopology("Read");
	// Derived data from the lists read; edge lengths and bends are the file's.
	spNew->UpdateBoundBox();
	spNew->UpdatePhysTess();
	spNew->BuildBoundNodes();
	spNew->InitMinTessDistance();
	spNew->CreateFaceMeshes();
	TakeFrom(*spNew);
}

void CSplineBrush::CheckTopology(const char* _pFunction)
{
	const int nVertices = m_lVertices.Len(), nEdges = m_lEdges.Len(), nEntries = m_liEdges.Len();
	const int nFaces = m_lFaces.Len();
	if (nEdges > SPLINEBRUSH_MAXEDGES)
		ThrowError(_pFunction, "Too many edges.");
	if (nFaces > SPLINEBRUSH_MAXFACES)
		ThrowError(_pFunction, CStr("Too many faces. (%d > %d)", nFaces, int(SPLINEBRUSH_MAXFACES)).Str());
	for (int e = 0; e < nEdges; e++)
	{
		const CSplineBrush_Edge& Edge = m_lEdges[e];
		for (int k = 0; k < 2; k++)
		{
			if (Edge.m_iVertices[k] >= nVertices)
				ThrowError(_pFunction, CStr("Edge %d names vertex %d of %d.", e, int(Edge.m_iVertices[k]), nVertices).Str());
			if (Edge.m_iFaces[k] < -1 || Edge.m_iFaces[k] >= nFaces)
				ThrowError(_pFunction, CStr("Edge %d names face %d of %d.", e, int(Edge.m_iFaces[k]), nFaces).Str());
		}
	}
	for (int i = 0; i < nEntries; i++)
	{
		const int iEdge = int(m_liEdges[i] & SPLINEBRUSH_EDGE_INDEXMASK);
		if (iEdge >= nEdges)
			ThrowError(_pFunction, CStr("Edge-index entry %d names edge %d of %d.", i, iEdge, nEdges).Str());
	}
	for (int f = 0; f < nFaces; f++)
	{
		const CSplineBrush_Face& Face = m_lFaces[f];
		if (Face.m_nEdges != 4)
			ThrowError(_pFunction, CStr("Face %d has %d edges, not 4.", f, int(Face.m_nEdges)).Str());
		if (int64(Face.m_iEdges) + 4 > nEntries)
			ThrowError(_pFunction,
				CStr("Face %d names entries %u to %u of %d.", f, Face.m_iEdges, Face.m_iEdges + 3, nEntries).Str());
	}
}
