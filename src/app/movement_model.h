// The grid's model: a thin adapter that shows a data set's rows and field objects to a Qt
// item view and hands edits back to the data set. It shows no box: a refused edit is handed
// out through dataError() for the view to report.
#pragma once

#include <QAbstractTableModel>
#include <QFont>
#include <functional>

namespace etb::data {
class TDataSet;
class TField;
}  // namespace etb::data

namespace etb::app {

class MovementModel : public QAbstractTableModel {
    Q_OBJECT
public:
    explicit MovementModel(QObject* parent = nullptr);

    // The data set whose rows are shown; nullptr shows nothing. Columns are the data set's
    // field objects, in order; titles are their field names.
    void setDataSet(data::TDataSet* dataSet);
    data::TDataSet* dataSet() const { return m_dataSet; }
    data::TField* fieldAt(int column) const;

    int rowCount(const QModelIndex& parent = {}) const override;
    int columnCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;
    QVariant headerData(int section, Qt::Orientation orientation,
                        int role = Qt::DisplayRole) const override;
    Qt::ItemFlags flags(const QModelIndex& index) const override;

    // Stores an edited text: moves the data set to the row (posting another row being
    // edited), puts it in edit state if needed and parses the text into the field. A data
    // error leaves the row as it was, is emitted as dataError() and makes the result false.
    bool setData(const QModelIndex& index, const QVariant& value, int role = Qt::EditRole) override;

    // Puts the data set in edit state when the user starts typing in a cell of its current
    // row, so that the row indicator shows the row is being edited.
    void beginRowEdit(int row);

    // True while the data set is adding, removing or resetting rows: between its "about to"
    // signal and the one that ends the change. Views must not move the data set meanwhile.
    bool isChanging() const { return m_changes > 0; }

    // The mark shown in the row indicator for the data set's current row.
    QString indicatorText() const;

    void setCellFont(const QFont& font) { m_cellFont = font; }
    void setTitleFont(const QFont& font) { m_titleFont = font; }

Q_SIGNALS:
    // The data set's current row moved (-1: no row).
    void currentRowChanged(int row);
    // A change was refused; message is the error's text, in French.
    void dataError(const QString& message);

private:
    void connectDataSet();
    void onCurrentRowChanged(qint64 row);
    void onStateChanged();
    void onRowValuesChanged(qint64 row);
    void onAboutToReset();
    void onReset();
    void updateIndicator(int row);
    bool runOnDataSet(const std::function<void()>& action);

    data::TDataSet* m_dataSet = nullptr;
    QList<QMetaObject::Connection> m_connections;
    QFont m_cellFont;
    QFont m_titleFont;
    int m_indicatorRow = -1;
    bool m_resetting = false;  // between the data set's aboutToReset and reset
    int m_changes = 0;         // row changes and resets begun and not yet ended
    int m_writingRow = -1;     // inside setData: the cell's own dataChanged is enough
};

}  // namespace etb::app
