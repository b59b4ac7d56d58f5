// CPerfGraph: the series, plotting and the bar geometry of both drawing forms.
#include "Raster/MPerfGraph.h"
#include "Raster/MRenderContext.h"
#include "Raster/MRC_Attributes.h"
#include "Raster/MXR_VBManager.h"
#include "MRTC_Exception.h"

#include <new>

// Keeps several series of recent samples in fixed-length queues and draws them as stacked,
// coloured bars. Create must run first with at least one series, because plotting and drawing do
// nothing while the list is empty. The Plot calls all funnel into Plotn, which adds one clamped
// sample to each series. Both Render forms take their vertices, colours and indices from
// BuildQuads and differ only in where those arrays live and how they are submitted.
CPerfGraph::CPerfGraph() : m_nSamples(0), m_Min(0.0f), m_Max(0.0f), m_Width(0.0f), m_Height(0.0f) {}

TPtr<CGraphQueue> CPerfGraph::NewSeries()
{
	TPtr<CGraphQueue> spQueue = new CGraphQueue; // null when memory is exhausted
	if (!spQueue)
		ThrowMemError("Create");
	spQueue->Create(m_nSamples);
	// The length is compared with the request, so a queue that could not get its storage raises a
	// memory error here instead of failing on a later plot.
	if (spQueue->GetLen() != m_nSamples)
		ThrowMemError("Create");
	return spQueue;
}

void CPerfGraph::Create(int _nSamples, double _Min, double _Max, float _Width, float _Height, int _nGraphs)
{
	// Must be set before the loop below, since NewSeries sizes each queue from m_nSamples.
	m_nSamples = _nSamples;
	m_Min = fp32(_Min);
	m_Max = fp32(_Max);
	m_Width = _Width;
	m_Height = _Height;
	m_lspGraphs.Clear();
	if (_nGraphs > 0)
	{
		m_lspGraphs.SetLen(_nGraphs);
		for (int i = 0; i < _nGraphs; i++)
			m_lspGraphs[i] = NewSeries();
	}
}

// Adds one sample to every series, including those the caller gave no value for. With three series
// and _n = 2, the third gets 0 clamped to the range and colour 0, whose zero alpha makes
// BuildQuads skip it. A larger _n adds series, which start empty.
void CPerfGraph::Plotn(int _n, const fp32* _pValues, const CPixel32* _pColors)
{
	const int nOld = m_lspGraphs.Len();
	if (nOld == 0)
		return;
	if (_n > nOld)
	{
		m_lspGraphs.SetLen(_n);
		for (int i = nOld; i < _n; i++)
			m_lspGraphs[i] = NewSeries();
	}
	const int nGraphs = m_lspGraphs.Len();
	for (int e = 0; e < nGraphs; e++)
	{
		CGraphQueue* pQueue = m_lspGraphs[e];
		if (!pQueue)
			ThrowError("Plotn", "Graph not allocated.");
		const bool bGiven = e < _n;
		fp32 Value = bGiven ? _pValues[e] : 0.0f;
		// NaN would pass both bounds: it is shown as the minimum.
		if (!(Value >= m_Min))
			Value = m_Min;
		if (Value > m_Max)
			Value = m_Max;
		// A full queue drops its oldest sample to make room, so the graph scrolls.
		if (pQueue->IsFull())
			pQueue->Get();
		pQueue->Put(CGraphPlot(Value, bGiven ? _pColors[e] : CPixel32(0)));
	}
}

void CPerfGraph::Plot(fp32 _Value, CPixel32 _Color)
{
	Plotn(1, &_Value, &_Color);
}

void CPerfGraph::Plot2(fp32 _Value0, fp32 _Value1, CPixel32 _Color0, CPixel32 _Color1)
{
	const fp32 lValues[2] = {_Value0, _Value1};
	const CPixel32 lColors[2] = {_Color0, _Color1};
	Plotn(2, lValues, lColors);
}

void CPerfGraph::Plot3(fp32 _Value0, fp32 _Value1, fp32 _Value2, CPixel32 _Color0, CPixel32 _Color1, CPixel32 _Color2)
{
	const fp32 lValues[3] = {_Value0, _Value1, _Value2};
	const CPixel32 lColors[3] = {_Color0, _Color1, _Color2};
	Plotn(3, lValues, lColors);
}

void CPerfGraph::Plot4(fp32 _Value0, fp32 _Value1, fp32 _Value2, fp32 _Value3, CPixel32 _Color0, CPixel32 _Color1,
	CPixel32 _Color2, CPixel32 _Color3)
{
	const fp32 lValues[4] = {_Value0, _Value1, _Value2, _Value3};
	const CPixel32 lColors[4] = {_Color0, _Color1, _Color2, _Color3};
	Plotn(4, lValues, lColors);
}

// Writes 4 vertices, 4 colours and 6 indices per visible sample, so the arrays must hold that much
// for _nMaxQuads. Returns the number of quads written.
int CPerfGraph::BuildQuads(const CVec2Dfp32& _Pos, CVec3Dfp32* _pV, CPixel32* _pCol, uint16* _piPrim, int _nMaxQuads) const
{
	const int nGraphs = m_lspGraphs.Len();
	if (nGraphs == 0 || m_nSamples <= 0)
		return 0;
	// One cursor per series at its oldest sample.
	TList_Vector<const CGraphPlot*> lpCursor;
	lpCursor.SetLen(nGraphs);
	for (int e = 0; e < nGraphs; e++)
	{
		const CGraphQueue* pQueue = m_lspGraphs[e];
		lpCursor[e] = pQueue ? pQueue->GetOldest() : nullptr;
	}
	const fp32 BarWidth = m_Width / fp32(m_nSamples);
	// An empty range gives scale 0, which avoids the division and flattens the bars onto the
	// bottom edge.
	const fp32 Scale = (m_Max > m_Min) ? m_Height / (m_Max - m_Min) : 0.0f;
	fp32 x = _Pos.k[0];
	int nQuads = 0;
	// Series 0 sets the number of columns; other series that run out earlier are skipped.
	while (lpCursor[0])
	{
		fp32 Sum = 0.0f;
		for (int e = 0; e < nGraphs; e++)
		{
			const CGraphPlot* pPlot = lpCursor[e];
			if (!pPlot)
				continue;
			// A sample with zero alpha gets no quad and adds nothing to Sum, so the next series
			// stacks as if it were absent.
			if (pPlot->m_Color.GetA() != 0 && nQuads < _nMaxQuads)
			{
				// With range 0 to 100 and height 50, Scale is 0.5: stacked values 20 and 30 span y
				// 50 to 40, then 40 to 25.
				const fp32 y1 = m_Height - (Sum - m_Min) * Scale;
				const fp32 y2 = m_Height - (Sum + pPlot->m_Value - m_Min) * Scale;
				// Ordering the two edges keeps the same winding for negative values.
				const fp32 yTop = _Pos.k[1] + ((y1 < y2) ? y1 : y2);
				const fp32 yBottom = _Pos.k[1] + ((y1 < y2) ? y2 : y1);
				CVec3Dfp32* pV = _pV + 4 * nQuads;
				pV[0] = CVec3Dfp32(x, yTop, 0.0f);
				pV[1] = CVec3Dfp32(x, yBottom, 0.0f);
				pV[2] = CVec3Dfp32(x + BarWidth, yBottom, 0.0f);
				pV[3] = CVec3Dfp32(x + BarWidth, yTop, 0.0f);
				for (int k = 0; k < 4; k++)
					_pCol[4 * nQuads + k] = pPlot->m_Color;
				// The second quad starts at vertex 4 and gives triangles 4, 5, 7 and 7, 5, 6.
				const uint16 iV = uint16(4 * nQuads);
				uint16* pI = _piPrim + 6 * nQuads;
				pI[0] = iV;
				pI[1] = uint16(iV + 1);
				pI[2] = uint16(iV + 3);
				pI[3] = uint16(iV + 3);
				pI[4] = uint16(iV + 1);
				pI[5] = uint16(iV + 2);
				nQuads++;
				Sum += pPlot->m_Value;
			}
			const CGraphQueue* pQueue = m_lspGraphs[e];
			lpCursor[e] = pQueue->GetNext(pPlot);
		}
		x += BarWidth;
	}
	return nQuads;
}

void CPerfGraph::Render(CRenderContext* _pRC, const CVec2Dfp32& _Pos, const CMat4Dfp32& _Matrix)
{
	const int nGraphs = m_lspGraphs.Len();
	if (nGraphs == 0 || int64(nGraphs) * m_nSamples * 4 > RC_MAXVERTICES)
		return;
	CVec3Dfp32 lV[RC_MAXVERTICES];
	CPixel32 lCol[RC_MAXVERTICES];
	uint16 liPrim[RC_MAXVERTICES / 4 * 6];
	const int nQuads = BuildQuads(_Pos, lV, lCol, liPrim, RC_MAXVERTICES / 4);
	// Leaving before the push keeps the matrix stack balanced.
	if (!nQuads)
		return;
	_pRC->Matrix_Push();
	_pRC->Matrix_Set(_Matrix);
	_pRC->Geometry_VertexArray(lV, 4 * nQuads, 1);
	_pRC->Geometry_ColorArray(lCol);
	_pRC->Render_IndexedTriangles(liPrim, 2 * nQuads);
	_pRC->Geometry_Clear();
	_pRC->Matrix_Pop();
}

CXR_VertexBuffer* CPerfGraph::Render(CXR_VBManager* _pVBM, const CVec2Dfp32& _Pos, const CMat4Dfp32& _Matrix)
{
	const int nGraphs = m_lspGraphs.Len();
	if (nGraphs == 0 || m_nSamples <= 0)
		return nullptr;
	// Vertex indices and the record's vertex count are 16-bit.
	const int64 nMaxQuads = int64(nGraphs) * m_nSamples;
	// Four series of 4095 samples need 65520 vertices and pass; 4096 samples need 65536 and are
	// refused.
	if (nMaxQuads * 4 > 0xFFFF)
		return nullptr;
	// Sized for every sample being visible; m_nV is cut to the real count after BuildQuads.
	CXR_VertexBuffer* pVB = _pVBM->Alloc_VB_2(CXR_VB_ATTRIB | CXR_VB_VERTICES | CXR_VB_COLORS, int(nMaxQuads * 4));
	if (!pVB)
		return nullptr;
	CMat4Dfp32* pMatrix = _pVBM->Alloc_M4(_Matrix);
	// Skipped when the matrix allocation failed, so the one null test below covers both.
	uint16* piPrim = pMatrix ? _pVBM->Alloc_Int16(int(nMaxQuads * 6)) : nullptr;
	if (!piPrim)
		return nullptr;
	pVB->m_pTransform[0] = pMatrix;
	pVB->m_pAttrib->Attrib_Disable(CRC_FLAGS_ZCOMPARE);
	pVB->m_pAttrib->Attrib_RasterMode(CRC_RASTERMODE_ALPHABLEND);
	const int nQuads = BuildQuads(_Pos, pVB->m_pV, pVB->m_pCol, piPrim, int(nMaxQuads));
	pVB->m_nV = uint16(4 * nQuads);
	pVB->Render_IndexedTriangles(piPrim, 2 * nQuads);
	return nQuads ? pVB : nullptr;
}

MRTC_IMPLEMENT_DYNAMIC(CPerfGraph, CReferenceCount);
