// CPerfGraph ("CPerfGraph", created by class name): a small scrolling bar graph of
// on-screen measurements, such as the sound context's refresh time
// ("SYSTEM.SOUND.PERFGRAPH").
//
// The graph holds one or more series, each a ring of the last samples (a TQueue of N
// slots holds N - 1 samples). Each plot call adds one sample to every series, dropping
// the oldest of a full series. It is drawn as one column of stacked bars per sample
// time, oldest at the left, series 0 at the bottom of each column; values are clamped
// to the range at plot time, greater values are drawn higher (smaller y). A sample of
// alpha 0 draws nothing and leaves the next series to start where it would have.
//
// It lives beside the render core, whose context and vertex-buffer manager it draws
// through. Main thread only.
#ifndef MPERFGRAPH_H
#define MPERFGRAPH_H

#include "MDA_Queue.h"
#include "MDA_Vector.h"
#include "MMath.h"

class CRenderContext;
class CXR_VBManager;
class CXR_VertexBuffer;

// One sample: value and colour (0xAARRGGBB).
class CGraphPlot
{
public:
	fp32 m_Value;
	CPixel32 m_Color;

	CGraphPlot() : m_Value(0.0f), m_Color(0) {}
	CGraphPlot(fp32 _Value, CPixel32 _Color) : m_Value(_Value), m_Color(_Color) {}
};

typedef TQueue<CGraphPlot> CGraphQueue;

class CPerfGraph : public CReferenceCount
{
	MRTC_DECLARE;

public:
	enum
	{
		// The render-context form builds its quads in fixed arrays of this many
		// vertices (and 1.5 times as many indices); a larger graph is not drawn there.
		RC_MAXVERTICES = 1024,
	};

protected:
	TList_Vector<TPtr<CGraphQueue>> m_lspGraphs; // bottom of the stack first
	int32 m_nSamples; // slots of every series
	fp32 m_Min;
	fp32 m_Max;
	fp32 m_Width;
	fp32 m_Height;

	// A new empty series; CCExceptionMemory from "Create" when it cannot be allocated.
	TPtr<CGraphQueue> NewSeries();

public:
	CPerfGraph();

	// _nGraphs series of _nSamples slots each (_nSamples >= 1), showing _Min.._Max in
	// a _Width x _Height area.
	virtual void Create(int _nSamples, double _Min, double _Max, float _Width, float _Height, int _nGraphs);
	// One sample to every series: series e < _n gets value e (clamped) and colour e,
	// the others an invisible sample (value 0 clamped, colour 0). More values than
	// series add series. A graph without series ignores the call. _pValues and
	// _pColors hold _n entries.
	virtual void Plotn(int _n, const fp32* _pValues, const CPixel32* _pColors);
	virtual void Plot(fp32 _Value, CPixel32 _Color);
	virtual void Plot2(fp32 _Value0, fp32 _Value1, CPixel32 _Color0, CPixel32 _Color1);
	virtual void Plot3(fp32 _Value0, fp32 _Value1, fp32 _Value2, CPixel32 _Color0, CPixel32 _Color1, CPixel32 _Color2);
	virtual void Plot4(fp32 _Value0, fp32 _Value1, fp32 _Value2, fp32 _Value3, CPixel32 _Color0, CPixel32 _Color1,
		CPixel32 _Color2, CPixel32 _Color3);
	// Draws the graph with its top left corner at _Pos through the context, with
	// _Matrix as the model transform; nothing when series x samples x 4 passes
	// RC_MAXVERTICES.
	virtual void Render(CRenderContext* _pRC, const CVec2Dfp32& _Pos, const CMat4Dfp32& _Matrix);
	// The graph as one record of the manager's heap (not added to its list): an
	// indexed triangle list with its own matrix, depth test off and alpha blending.
	// Null without series, without a visible bar or when the heap is exhausted.
	virtual CXR_VertexBuffer* Render(CXR_VBManager* _pVBM, const CVec2Dfp32& _Pos, const CMat4Dfp32& _Matrix);

	int GetNumGraphs() const { return m_lspGraphs.Len(); }
	int GetNumSamples() const { return m_nSamples; }
	// Series _iGraph (may be null for a series whose queue was never made).
	CGraphQueue* GetGraph(int _iGraph) { return m_lspGraphs[_iGraph]; }

	// Writes the quads of the graph: 4 vertices and colours and 6 indices each, at most
	// _nMaxQuads of them; returns the number of quads. Shared by both Render forms.
	int BuildQuads(const CVec2Dfp32& _Pos, CVec3Dfp32* _pV, CPixel32* _pCol, uint16* _piPrim, int _nMaxQuads) const;
};

typedef TPtr<CPerfGraph> spCPerfGraph;

#endif
