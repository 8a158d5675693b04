// The ZORVIK32 shared library is assembled from the layer libraries; this unit
// only gives the target a source of its own.
